# Our own 65816 ROMs, assembled with ca65/ld65 at build time.
#
# skv_rom(<name> SOURCE <file.s> MAP <lorom|hirom>)
# produces ${SKV_ROM_DIR}/<name>.sfc with the header checksum and its
# complement filled in by romtool, and adds it to the `roms` target.

find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)
set(SKV_ROM_DIR ${CMAKE_BINARY_DIR}/roms)
set(SKV_ROM_SRC ${PROJECT_SOURCE_DIR}/tests/roms)
file(MAKE_DIRECTORY ${SKV_ROM_DIR})
add_custom_target(roms ALL)

function(skv_rom name)
  cmake_parse_arguments(R "" "SOURCE;MAP" "" ${ARGN})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${R_SOURCE})
  set(cfg ${SKV_ROM_SRC}/include/${R_MAP}.cfg)
  set(obj ${SKV_ROM_DIR}/${name}.o)
  set(raw ${SKV_ROM_DIR}/${name}.raw)
  set(out ${SKV_ROM_DIR}/${name}.sfc)
  file(GLOB incs CONFIGURE_DEPENDS ${SKV_ROM_SRC}/include/*.inc)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CA65} --cpu 65816 -I ${SKV_ROM_SRC}/include -I ${CMAKE_CURRENT_SOURCE_DIR}
            -o ${obj} ${src}
    COMMAND ${LD65} -C ${cfg} -o ${raw} ${obj}
    COMMAND romtool fix ${raw} ${out}
    DEPENDS ${src} ${cfg} ${incs} romtool
    COMMENT "Assembling ROM ${name}"
    VERBATIM)
  add_custom_target(rom_${name} DEPENDS ${out})
  add_dependencies(roms rom_${name})
endfunction()
