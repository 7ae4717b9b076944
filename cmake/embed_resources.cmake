# Compiles the built page (ui/dist) and the tray icon into one GResource
# bundle as C source. Run at build time by the quib_resources target:
#   cmake -DDIST_DIR=… -DICON=… -DOUT=… -DCOMPILER=glib-compile-resources -P embed_resources.cmake
# The output is only rewritten when its content changes.
if(NOT EXISTS "${DIST_DIR}/index.html")
  message(FATAL_ERROR "${DIST_DIR}/index.html is missing: build the page first (npm run build:ui)")
endif()
file(GLOB_RECURSE page_files RELATIVE "${DIST_DIR}" "${DIST_DIR}/*")
list(SORT page_files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/com/quibsecurity/desktop\">\n")
foreach(file ${page_files})
  string(APPEND xml "    <file alias=\"page/${file}\">${DIST_DIR}/${file}</file>\n")
endforeach()
string(APPEND xml "    <file alias=\"tray-icon.png\">${ICON}</file>\n  </gresource>\n</gresources>\n")
file(WRITE "${OUT}.xml" "${xml}")
execute_process(
  COMMAND "${COMPILER}" --target=${OUT}.tmp --generate-source --manual-register --c-name quib_resources "${OUT}.xml"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed")
endif()
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
