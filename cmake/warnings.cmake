# Warnings and sanitizers shared by every target of the project.
# PLUME_SANITIZE and PLUME_FUZZ are declared in the top-level CMakeLists.txt.
option(PLUME_TSAN "Build with the thread sanitizer (not together with PLUME_SANITIZE or PLUME_FUZZ)" OFF)
option(PLUME_WERROR "Turn compiler warnings into errors (scripts/test.sh turns this on)" OFF)

if(PLUME_TSAN AND (PLUME_SANITIZE OR PLUME_FUZZ))
  message(FATAL_ERROR "PLUME_TSAN cannot be combined with PLUME_SANITIZE or PLUME_FUZZ: "
    "the thread sanitizer does not work together with the address sanitizer")
endif()

add_library(plume_options INTERFACE)
target_compile_options(plume_options INTERFACE -Wall -Wextra)
# Only our own targets link plume_options, so -Werror never reaches code we do not own
# (ImGui, GoogleTest and the codecs come prebuilt from Debian).
if(PLUME_WERROR)
  target_compile_options(plume_options INTERFACE -Werror)
endif()
target_include_directories(plume_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
if(PLUME_SANITIZE)
  target_compile_options(plume_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(plume_options INTERFACE -fsanitize=address,undefined)
endif()
if(PLUME_TSAN)
  target_compile_options(plume_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(plume_options INTERFACE -fsanitize=thread)
endif()
if(PLUME_FUZZ)
  target_compile_options(plume_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(plume_options INTERFACE -fsanitize=address,undefined)
endif()
