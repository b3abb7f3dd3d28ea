# cmake -DGPASM=... -DASSEMBLED=<built hex> -DCOMMITTED=<hex in the tree> -P compare_hex.cmake
if(NOT GPASM)
  message(FATAL_ERROR "gpasm (Debian package gputils) was not found when the build was configured;"
                      " install it (./run test does) and configure again")
endif()
if(NOT EXISTS "${ASSEMBLED}")
  message(FATAL_ERROR "${ASSEMBLED} is missing: build the zavadec_firmware target first")
endif()
file(READ "${ASSEMBLED}" assembled)
file(READ "${COMMITTED}" committed)
if(NOT assembled STREQUAL committed)
  message(FATAL_ERROR "${COMMITTED} differs from what the source assembles to (${ASSEMBLED});"
                      " copy the assembled file over it and commit both")
endif()
message(STATUS "firmware/zavadec.hex matches firmware/zavadec.asm")
