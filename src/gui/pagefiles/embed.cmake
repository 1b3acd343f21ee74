# The page files of ui/ and the application icon, embedded into tavro_gui_pagefiles
# by a tool built and run here. Any change to one of them regenerates the source.
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/embed ${PROJECT_BINARY_DIR}/tools/embed)

set(embed_ui_dir ${PROJECT_SOURCE_DIR}/ui)
set(embed_app_icon ${PROJECT_SOURCE_DIR}/icons/icon.png)
set(embed_output ${CMAKE_CURRENT_BINARY_DIR}/embedded_page_files.cpp)
# The settings panel's tip names the built-in server URL, the one the core's
# settings fall back to (set once, in src/CMakeLists.txt).
# The demonstration back end shows the program's version, the one of project().
add_custom_command(
  OUTPUT ${embed_output}
  COMMAND tavro-embed ${embed_output} ${embed_ui_dir} ${embed_app_icon} ${TAVRO_DEFAULT_SERVER_URL} ${PROJECT_VERSION}
  DEPENDS tavro-embed ${embed_ui_dir}/index.html ${embed_ui_dir}/app.js ${embed_ui_dir}/style.css
          ${embed_ui_dir}/icon.png ${embed_app_icon}
  COMMENT "Embedding the page files and the application icon"
  VERBATIM)
target_sources(tavro_gui_pagefiles PRIVATE ${embed_output})
