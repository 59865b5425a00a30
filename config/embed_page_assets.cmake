# Turns the page's build output into the embedded asset table, at build time:
#   cmake -DDIST=<dir> -DOUT=<dir> -DBROTLI=<brotli CLI> -P embed_page_assets.cmake
# Every file under DIST becomes one Brotli stream in OUT/streams, included into the program's
# read-only data by OUT/page_assets.S (.incbin: the bytes never pass through the C++ compiler),
# and OUT/page_assets_table.cpp lists them by path with the SHA-256 hash source of each script.

foreach(var DIST OUT BROTLI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_page_assets.cmake needs -D${var}=...")
  endif()
endforeach()

# The standard Base64 alphabet (RFC 4648), for the 'sha256-...' hash sources.
function(hex_to_base64 hex out_var)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" hex_length)
  set(result "")
  set(position 0)
  while(position LESS hex_length)
    math(EXPR remaining "${hex_length} - ${position}")
    if(remaining GREATER_EQUAL 6)
      set(take 6)
    else()
      set(take ${remaining})
    endif()
    string(SUBSTRING "${hex}" ${position} ${take} group)
    math(EXPR byte_count "${take} / 2")
    # Pad the group to three bytes; the padding's characters are replaced by "=" below.
    while(take LESS 6)
      string(APPEND group "00")
      math(EXPR take "${take} + 2")
    endwhile()
    math(EXPR value "0x${group}" OUTPUT_FORMAT DECIMAL)
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 char)
      string(APPEND result "${char}")
    endforeach()
    if(byte_count EQUAL 1)
      string(REGEX REPLACE "..$" "==" result "${result}")
    elseif(byte_count EQUAL 2)
      string(REGEX REPLACE ".$" "=" result "${result}")
    endif()
    math(EXPR position "${position} + 6")
  endwhile()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "the page's build output ${DIST} holds no file")
endif()

file(REMOVE_RECURSE "${OUT}/streams")
file(MAKE_DIRECTORY "${OUT}/streams")

set(asm "/* Generated from ${DIST}; do not edit. */\n  .section .rodata.qv_page_assets,\"a\",@progbits\n")
set(declarations "")
set(entries "")
set(hashes "")
set(index 0)
foreach(file IN LISTS files)
  set(stream "${OUT}/streams/${index}.br")
  execute_process(
    COMMAND "${BROTLI}" --best --force --output=${stream} "${DIST}/${file}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${DIST}/${file}")
  endif()
  set(symbol "qv_page_asset_${index}")
  string(APPEND asm "  .p2align 4\n  .globl ${symbol}\n  .hidden ${symbol}\n${symbol}:\n  .incbin \"${stream}\"\n")
  string(APPEND asm "  .globl ${symbol}_end\n  .hidden ${symbol}_end\n${symbol}_end:\n")
  string(APPEND declarations "extern const unsigned char ${symbol}[];\nextern const unsigned char ${symbol}_end[];\n")
  string(APPEND entries "      {\"/${file}\", {${symbol}, ${symbol}_end}},\n")
  if(file MATCHES "\\.m?js$")
    file(SHA256 "${DIST}/${file}" digest)
    hex_to_base64("${digest}" digest_base64)
    string(APPEND hashes "      {shell::CspKind::script, \"'sha256-${digest_base64}'\"},\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND asm "  .section .note.GNU-stack,\"\",@progbits\n")

set(table "// Generated from ${DIST}; do not edit.
#include \"config/page_assets.hpp\"

extern \"C\" {
${declarations}}

namespace qv::config {

shell::PageAssets embedded_page_assets() {
  return shell::PageAssets(
    {
${entries}    },
    {
${hashes}    });
}

}  // namespace qv::config
")

# Written every time, so that the assembler runs again even when only a file's bytes changed.
file(WRITE "${OUT}/page_assets.S" "${asm}")
file(WRITE "${OUT}/page_assets_table.cpp" "${table}")
