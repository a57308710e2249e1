# Helpers every folder's CMakeLists.txt uses, so that each library and program is declared in
# one shape: an explicit source list, its include root and its warnings.

# Our own code is compiled with these; JUCE's module sources, compiled into some of the same
# targets, keep their own flags.
set(HALVANE_WARNING_FLAGS -Wall -Wextra)

# halvane_warnings(<target> [SOURCES <files...>])
# Warnings for the whole target, or only for the listed sources of a target that also compiles
# JUCE's modules.
function(halvane_warnings target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set_source_files_properties(${ARG_SOURCES} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS "${HALVANE_WARNING_FLAGS}")
  else()
    target_compile_options(${target} PRIVATE ${HALVANE_WARNING_FLAGS})
  endif()
endfunction()

# halvane_include_root(<target> <PUBLIC|PRIVATE> <folders...>)
# Every include is written from the repository's root ("dsp/Signal.h"). Instead of the root
# itself, a target gets a folder of its own in the build tree holding links to only the source
# folders it names: a library reaches its own headers and those of the libraries it links,
# so dsp/ cannot include plugin/.
function(halvane_include_root target visibility)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    # made anew each time, so a build folder reused from another checkout points here
    file(REMOVE ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${visibility} ${root})
endfunction()
