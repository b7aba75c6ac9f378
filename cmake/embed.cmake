# korv_embed_text(<target> <symbol> <file>): compiles <file> into <target> as
# `extern const std::string_view <symbol>` (namespace korv_embedded).
function(korv_embed_text target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}/${symbol}.cpp")
  korv_generate(OUTPUT "${out}"
    COMMAND embed_text "${abs}" "${symbol}" "${out}"
    DEPENDS embed_text "${abs}"
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE "${out}")
endfunction()

# korv_generate(OUTPUT <file> COMMAND <cmd...> DEPENDS <deps...> COMMENT <text>):
# a custom command that writes one file. Its folder is made first: Ninja makes
# the folders of a command's outputs, Make does not.
function(korv_generate)
  cmake_parse_arguments(G "" "OUTPUT;COMMENT" "COMMAND;DEPENDS" ${ARGN})
  get_filename_component(dir "${G_OUTPUT}" DIRECTORY)
  add_custom_command(
    OUTPUT "${G_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${G_COMMAND}
    DEPENDS ${G_DEPENDS}
    COMMENT "${G_COMMENT}"
    VERBATIM)
endfunction()
