# Helpers shared by every subsystem folder.

function(skv_target_defaults target)
  target_compile_options(${target} PRIVATE ${SKV_WARNINGS})
  # A name or text cut to fit a buffer, named so that they stay on (the
  # build has none).  Level 2 of the first is not kept: it also flags every
  # checked snprintf into a buffer whose size is a parameter.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wformat-truncation=1 -Wstringop-truncation)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# skv_module(<name> [DEPS lib...])
# A subsystem library built from every .cpp/.c file of the calling folder
# (new files are picked up on the next build without touching this file).
# A folder without sources yields an interface library so others may still
# link it.
function(skv_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # A process entry (main.cpp) belongs to an executable, never to the library.
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    skv_target_defaults(${name})
    if(M_DEPS)
      target_link_libraries(${name} PUBLIC ${M_DEPS})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    if(M_DEPS)
      target_link_libraries(${name} INTERFACE ${M_DEPS})
    endif()
  endif()
endfunction()

# skv_assert_links_only(<target> ALLOWED lib...)
# Fails the configuration when <target> reaches, through its link
# dependencies and theirs, any library that is not ALLOWED (a name of ours,
# an imported target or a plain library name alike).  What the console core
# may link is checked with it, so that a dependency added to a core module
# that reaches above the core (or SDL, Dear ImGui, Pango) is refused at once.
function(skv_assert_links_only target)
  cmake_parse_arguments(A "" "" "ALLOWED" ${ARGN})
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    set(deps "")
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(more ${t} ${prop})
      if(more)
        list(APPEND deps ${more})
      endif()
    endforeach()
    foreach(d ${deps})
      # $<LINK_ONLY:x> and $<LINK_LIBRARY:FEATURE,x> name x.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Za-z_]+,(.*)>$" "\\1" d "${d}")
      if(NOT d IN_LIST A_ALLOWED)
        message(FATAL_ERROR "${target} links ${d} (through ${t}); it may link only: ${A_ALLOWED}")
      endif()
      if(TARGET ${d})
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
endfunction()
