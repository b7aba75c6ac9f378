# korv_embed_text(<target> <symbol> <file>): compiles <file> into <target> as
# `extern const std::string_view <symbol>` (namespace korv_embedded).
function(korv_embed_text target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND embed_text "${abs}" "${symbol}" "${out}"
    DEPENDS embed_text "${abs}"
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
