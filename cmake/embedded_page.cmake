# The page's files become read-only data of the program (cmake/embed_page.cmake
# writes the source). The step runs on every build, since the page's file names
# change with each UI build, and rewrites the source only when a file changed.
# Without a built UI a small stand-in page is used. Sets `var` to the source.
function(hourloom_add_embedded_page var)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded_page.cpp)
  add_custom_target(hourloom_embedded_page
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source} "-DPAGE_DIR=${HOURLOOM_UI_DIST_DIR}"
            -DFALLBACK_DIR=${PROJECT_SOURCE_DIR}/src/platform/linux/placeholder -DWINDOWS=${WIN32}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_page.cmake
    BYPRODUCTS ${source}
    COMMENT "Embedding the interface's files"
    VERBATIM)
  if(TARGET hourloom_ui)
    add_dependencies(hourloom_embedded_page hourloom_ui)
  endif()
  set(${var} ${source} PARENT_SCOPE)
endfunction()
