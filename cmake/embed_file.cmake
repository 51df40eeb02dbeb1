# Writes a C++ file that defines a byte constant holding a file's contents.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DHEADER=folder/name.h -DNAME=CONSTANT -P embed_file.cmake
# The header declares: extern const std::span<const std::uint8_t> CONSTANT; (in namespace zindle).
file(READ "${INPUT}" hex HEX)
# Each byte written as 0xNN, sixteen to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" bytes "${bytes}")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Generated from ${input_name} by cmake/embed_file.cmake; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace zindle {\n"
  "namespace {\n"
  "constexpr std::uint8_t BYTES[] = {\n${bytes}};\n"
  "}  // namespace\n\n"
  "constinit const std::span<const std::uint8_t> ${NAME}{BYTES};\n\n"
  "}  // namespace zindle\n")
