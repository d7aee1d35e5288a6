# Precompiled headers. Most of what a file of ours takes to compile is the standard
# library, GoogleTest and Dear ImGui parsed again for every file (ImGui's internal
# header alone pulls in every x86 intrinsic). Each group of targets compiled alike
# parses them once: the window-free libraries reuse what plume_base precompiled, the
# window layer and the application library have their own with ImGui's headers, and
# the test programs reuse one of the two test hosts (tests/support/CMakeLists.txt).
# A header precompiled with other options is refused (-Winvalid-pch, an error here).
#
# The headers are then seen by every file of those targets, so a file missing one of
# them still compiles; -DPLUME_PCH=OFF builds without them and shows it.
option(PLUME_PCH "Precompile the standard library, GoogleTest and ImGui headers" ON)

set(PLUME_PCH_STD
  <algorithm> <array> <atomic> <bit> <cerrno> <cfloat> <chrono> <cmath> <condition_variable>
  <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque> <filesystem> <functional>
  <iterator> <limits> <map> <memory> <mutex> <optional> <span> <string> <string_view>
  <system_error> <thread> <unordered_map> <unordered_set> <utility> <variant> <vector>)
set(PLUME_PCH_UI <imgui.h> <imgui_internal.h>)
set(PLUME_PCH_TESTS <gtest/gtest.h> <fstream> <random>)

# plume_precompile(<target> <header>...): <target> precompiles the headers.
function(plume_precompile target)
  if(PLUME_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# plume_reuse_precompiled(<target> <host>): <target>, compiled with the same options
# as <host>, takes the headers <host> precompiled.
function(plume_reuse_precompiled target host)
  if(PLUME_PCH)
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()
