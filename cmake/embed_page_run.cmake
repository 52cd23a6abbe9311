# Writes OUTPUT: one unsigned char array per file below DIST and the table that
# src/page/page_files.cpp searches. Run by cv_embed_page after each interface build.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)

set(arrays "")
set(entries "")
set(index 0)
foreach(rel IN LISTS files)
  file(READ ${DIST}/${rel} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # Sixty-four bytes per line keeps the generated file readable in an editor.
  string(REGEX REPLACE "(................................................................................................................................)" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND arrays "alignas(16) const unsigned char kFile${index}[] = {\n${hex}0};\n")
  string(APPEND entries "    {\"/${rel}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.tmp "// Generated from the interface build; do not edit.
#include \"page/page_files_data.h\"

namespace cv::page::data {
namespace {
${arrays}} // namespace

const Entry kEntries[] = {
${entries}};
const std::size_t kEntryCount = ${index};
} // namespace cv::page::data
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
