# Compiles one file into the program as a byte array. Run at build time:
#   cmake -DINPUT=… -DOUT=… -DNAMESPACE=… -DNAME=… -P embed_bytes.cmake
# OUT (a .cpp) defines `const unsigned char NAME[]` and `const std::size_t
# NAME_size` in NAMESPACE; it is only rewritten when its content changes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}.tmp"
  "// Made from ${INPUT} at build time.\n#include <cstddef>\n\nnamespace ${NAMESPACE} {\n\n"
  "extern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}_size;\n"
  "const unsigned char ${NAME}[] = {\n    ${bytes}\n};\nconst std::size_t ${NAME}_size = ${size};\n\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
