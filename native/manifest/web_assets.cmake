# The build step that packs the page's files into the program, apart so that the tests can run
# it over a folder of their own.

# Exactly the page's files: anything else that lies in the web interface folder stays out.
set(ZIZ_WEB_FILES index.html main.js styles.css)

# Makes OUT, a C++ source holding the asset table of WEB_DIR and the window icon's pixels, with
# EMBEDDER (the asset_embedder target or a path to the built tool).
function(ziz_embed_web_assets out web_dir window_icon embedder)
  list(TRANSFORM ZIZ_WEB_FILES PREPEND ${web_dir}/ OUTPUT_VARIABLE web_paths)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${embedder} ${out} ${window_icon} ${web_dir} ${ZIZ_WEB_FILES}
    DEPENDS ${embedder} ${window_icon} ${web_paths}
    COMMENT "Embedding the web assets of ${web_dir}"
    VERBATIM)
endfunction()
