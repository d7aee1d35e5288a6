# plume_embed(<target> <symbol> <file>): links the bytes of <file> into <target>.
# C++ code declares them with PLUME_EMBEDDED(<symbol>) from "base/embedded.h".
# The file is taken from where it is installed at build time, never committed.
function(plume_embed target symbol file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "plume_embed: ${file} is missing (run scripts/setup.sh)")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  string(CONCAT text
    "    .section .rodata\n"
    "    .global plume_embed_${symbol}_begin\n"
    "    .global plume_embed_${symbol}_end\n"
    "    .balign 16\n"
    "plume_embed_${symbol}_begin:\n"
    "    .incbin \"${file}\"\n"
    "plume_embed_${symbol}_end:\n"
    "    .byte 0\n"
    "    .section .note.GNU-stack,\"\",@progbits\n")
  # Written only when it changes: a new time stamp on every configure would rebuild
  # the object and relink everything that embeds it.
  set(old "")
  if(EXISTS "${out}")
    file(READ "${out}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${out}" "${text}")
  endif()
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${file}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
