// POSIX forms of the process services the host needs: the running
// executable's path, full-path resolution, starting a program from an
// argument vector, and whether the process's text encoding is UTF-8.
//
// Buffers are the caller's, with their size; every function returns 0 on
// failure and then leaves the buffer empty.
//
// Every child started here gets SIGPIPE and SIGXFSZ back at their default
// (this program ignores them so that a write fails as a write, see the
// host's entry), and every one the caller waits for runs in a process
// group of its own, so ending it ends what it started too.
#pragma once

#include <cstddef>
#include <string>

// The running executable's absolute path (/proc/self/exe).  0 when it
// cannot be read or does not fit (the text must be shorter than size).
int plat_exe_path(char *out, size_t size);
// Tests pretend the executable lives elsewhere: while set (non-null),
// plat_exe_path answers this text.  Null restores the real path.
void plat_set_exe_path_override(const char *path);

// The absolute form of path, naming what the kernel says it names: a
// relative path is taken from the working directory, "." components and
// empty ones are dropped, and a ".." is resolved by the file system (the
// path up to its last ".." through realpath(3), so a ".." after a link
// leaves the folder the link names); when that part cannot be resolved
// the ".." stays as given.  A trailing "/" is dropped.  0 for a null or
// empty path, a null or empty buffer, an unreadable working directory or a
// result that does not fit.
int plat_full_path(const char *path, char *out, size_t size);
// The same into a string, for a path of any length; false (out emptied)
// for an empty path, one holding a NUL, or an unreadable working directory.
bool plat_full_path(const std::string &path, std::string *out);

// Starts argv[0] (a path, not searched in PATH) with exactly these
// arguments; no shell ever sees them.  The new process inherits the
// environment and the working directory (and this process's group); the
// caller does not wait for it.
// Returns the new process id, or 0 with errno set when it cannot start.
long plat_spawn(const char *const *argv);

// The first executable file called `name` in the folders of PATH (only
// absolute entries; /usr/bin:/bin when PATH is unset or empty).  No shell
// is asked.  0 when there is none or the path does not fit.
int plat_find_program(const char *name, char *out, size_t size);

// Whether the process's character encoding is UTF-8, judged the way the C
// library picks it: the first non-empty of LC_ALL, LC_CTYPE and LANG
// names the locale; none, "C" and "POSIX" are not UTF-8.  The locale's name
// goes to *name (a pointer into the environment, "C" when none is set).
bool plat_locale_is_utf8(const char **name);

// Hands a URL to the desktop's opener (the first xdg-open along PATH),
// started from an argument vector and not waited for.  1 when the opener
// started; 0 with a reason in why (may be null) when there is none or it
// could not start.
int plat_open_url(const char *url, const char **why);
// Tests see the URL instead of a program being started: while a hook is
// set it receives each URL and its answer is the result.  Null restores
// the real opener.
void plat_set_open_url_hook(int (*hook)(const char *url, void *user), void *user);

// The folder of the system's own programs (/usr/bin): tools such as curl
// are taken from there only, never found through PATH, so a user's PATH
// cannot put another program in their place.  Tests point it elsewhere
// with the override (null restores /usr/bin).
const char *plat_system_program_dir(void);
void plat_set_system_program_dir_override(const char *dir);

// A stop a wait for a child looks at: 1 when the wait should end now (the
// caller's stop was asked).  Called from the waiting thread.
typedef int PlatStopFn(void);
// How often a wait looks at its stop, and how long a child given SIGTERM
// has before SIGKILL: a stop ends a child within about a second.
constexpr int kPlatStopLookMs = 100;
constexpr int kPlatStopGraceMs = 500;
// The grace a stop gives a child before SIGKILL (kPlatStopGraceMs).  A
// test whose stand-in child must be seen answering SIGTERM lengthens it,
// so a busy machine that delays the child's handler past the usual grace
// cannot turn the SIGTERM into a SIGKILL under the test.
extern int g_plat_stop_grace_ms;

// Runs argv[0] (a path, no PATH search, no shell) with exactly these
// arguments, standard output into the file stdout_path (created anew,
// truncated when present), standard input and error on /dev/null, and
// waits at most timeout_ms, or until stopped (when given) answers 1.  A
// process still running then is killed with its group and waited for at
// most kill_wait_ms more; it then counts as ended with exit code 1.  A
// process ended by a signal counts as exit code 128 + signal.  Returns 1
// with *exit_code set when the process was started, 0 (errno set) when it
// could not be started or the output file not created.
int plat_run_with_output(const char *const *argv, const char *stdout_path, int timeout_ms, int kill_wait_ms,
                         int *exit_code, PlatStopFn *stopped = nullptr);

// Starts argv[0] (a path, no PATH search, no shell) with exactly these
// arguments in the working directory cwd (null: the current one).  With
// read_fd non-null the child's standard output goes to a pipe whose reading
// end (close-on-exec, so later children do not hold it open) lands in
// *read_fd; standard input and error are the caller's.  With detach the
// child starts its own session, so it outlives this process's terminal;
// without, it leads a process group of its own (plat_end_child).
// Returns the process id once the program runs, or 0 with errno set when
// it could not start: a cwd that cannot be entered or a program that
// cannot be executed (missing, not executable) is reported here, before
// the call returns, never as the exit status of a child.  envp (null: this
// process's environment) is the child's whole environment.
long plat_spawn_in(const char *const *argv, const char *cwd, int *read_fd, int detach,
                   const char *const *envp = nullptr);
// Waits for a child started above and gives its exit status (128 + signal
// for a signalled end).  0 when the process cannot be waited for.
int plat_wait_exit(long pid, int *exit_code);
// The same, looking at stopped every few milliseconds: on a stop the child
// is ended as plat_end_child does and *was_stopped (may be null) is 1.
int plat_wait_exit_or_stop(long pid, int *exit_code, PlatStopFn *stopped, int *was_stopped);
// Ends a child of plat_spawn_in (not detached) with its process group:
// SIGTERM, g_plat_stop_grace_ms for it to end, then SIGKILL to whatever of the
// group is left; reaped, its exit status in *exit_code.  0 when it cannot
// be waited for.
int plat_end_child(long pid, int *exit_code);
// One read of a child's pipe that looks at stopped (when given) every
// kPlatStopLookMs while nothing comes: the bytes read, 0 at the end, -1
// with errno on an error, and -1 with errno ECANCELED once stopped
// answered 1.  Without stopped it waits as read does.
long plat_read_or_stop(int fd, void *buffer, size_t size, PlatStopFn *stopped);
