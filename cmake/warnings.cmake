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
  # Every undefined-behaviour check keeps a record that points at its source file's
  # name. In a position-independent program each of those pointers is relocated when
  # the program starts: millions in the larger test programs, half a second at the
  # start of every test. A program at a fixed address has them resolved when linked.
  target_link_options(plume_options INTERFACE -fsanitize=address,undefined -no-pie)
endif()
if(PLUME_TSAN)
  target_compile_options(plume_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(plume_options INTERFACE -fsanitize=thread)
endif()
if(PLUME_FUZZ)
  target_compile_options(plume_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(plume_options INTERFACE -fsanitize=address,undefined)
endif()

# lld links the large test programs several times faster than the default linker;
# gold, which comes with binutils, where lld is missing.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld PLUME_LINKER_LLD)
if(PLUME_LINKER_LLD)
  target_link_options(plume_options INTERFACE -fuse-ld=lld)
else()
  check_linker_flag(CXX -fuse-ld=gold PLUME_LINKER_GOLD)
  if(PLUME_LINKER_GOLD)
    target_link_options(plume_options INTERFACE -fuse-ld=gold)
  endif()
endif()
