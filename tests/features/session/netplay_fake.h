// An online layer for the save-state browser's session paths: the answers
// the browser asks for are set by the test, and the requests it makes are
// counted.  Linked in place of the build's fixed glue.
#pragma once

struct FakeNetplay {
  int active, host, may_open, paused, ready;
  int accept_save, accept_load;
  int closes, saves, loads;  // requests seen
};
extern FakeNetplay g_fake_netplay;
