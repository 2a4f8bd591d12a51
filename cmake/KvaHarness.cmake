# kva_harness_library(NAME OUT): the library a bench_/fuzz_ harness links,
# from the first word after its prefix (bench_showfile_load -> kva_showfile);
# gdi and display harnesses link the platform, unknown words the whole player.
function(kva_harness_library name out)
  string(REGEX REPLACE "^(bench|fuzz)_([a-z]+).*$" "\\2" word ${name})
  set(map_loadscr kva_sound)  # the show file, and the decoder of its compressed sounds
  set(map_gdi kva_platform)
  set(map_display kva_platform)
  set(map_user kva_platform)
  set(map_text kva_platform)
  set(map_dib kva_imaging)
  set(map_effects kva_cells)
  set(map_render kvamake_core)
  set(map_kvamake kvamake_core)
  if(DEFINED map_${word})
    set(lib ${map_${word}})
  elseif(TARGET kva_${word})
    set(lib kva_${word})
  else()
    set(lib kva_host)
  endif()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()
