# JUCE's module targets are interface libraries that add their sources to every target linking
# them. halvane_juce_library() makes a static library the one place that compiles them: it links
# the modules privately and passes their include paths and definitions on to whatever links it,
# without their sources, so JUCE is compiled once per library and its symbols defined once.
#
#   halvane_juce_library(<target> SOURCES <files...> DEFINITIONS <extra JUCE settings...>)

# Debian's JUCE decodes images with the system's libpng and libjpeg instead of its own copies.
pkg_check_modules(JUCE_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)

function(halvane_juce_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINITIONS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_link_libraries(${target}
    PRIVATE juce::juce_audio_utils juce::juce_recommended_config_flags
    PUBLIC PkgConfig::JUCE_IMAGE_LIBS)

  # Debian strips JUCE's FLAC and Ogg code, and there is no web view or curl here.
  target_compile_definitions(${target} PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    ${ARG_DEFINITIONS})

  target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
endfunction()
