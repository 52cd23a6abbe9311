# Turns the schema script into a C++ source, rebuilt whenever the script changes.
function(cv_embed_schema input output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -P
            ${CMAKE_SOURCE_DIR}/cmake/embed_schema_run.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/embed_schema_run.cmake
    COMMENT "Embedding the database schema")
endfunction()
