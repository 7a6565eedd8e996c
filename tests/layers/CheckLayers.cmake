# The layering rules, checked on the sources and on how the build compiles them:
#   - the core (app, link, image, platform, slots, firmware, dongle, ftdi, virtual) includes no Qt
#     header and is compiled without Qt, so nothing there links Qt;
#   - the front ends (cli, qt) include nothing from link/, ftdi/, virtual/ or dongle/: they reach
#     the programmer through app/.
# Usage: cmake -DSOURCE_DIR=<tree with src/> [-DCOMPILE_COMMANDS=<compile_commands.json>] -P
cmake_minimum_required(VERSION 3.25)

set(core_layers app link image platform slots firmware dongle ftdi virtual)
set(front_ends cli qt)
set(below_app link ftdi virtual dongle)
set(violations "")

foreach(layer IN LISTS core_layers)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*<Q")
    foreach(line IN LISTS lines)
      list(APPEND violations "${source}: the core includes Qt: ${line}")
    endforeach()
  endforeach()
endforeach()

list(JOIN below_app "|" below_pattern)
foreach(layer IN LISTS front_ends)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines
         REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${below_pattern})/")
    foreach(line IN LISTS lines)
      list(APPEND violations "${source}: a front end reaches below app/: ${line}")
    endforeach()
  endforeach()
endforeach()

if(COMPILE_COMMANDS)
  file(READ "${COMPILE_COMMANDS}" json)
  string(JSON count LENGTH "${json}")
  math(EXPR last "${count} - 1")
  list(JOIN core_layers "|" core_pattern)
  foreach(i RANGE ${last})
    string(JSON file GET "${json}" ${i} file)
    if(NOT file MATCHES "/src/(${core_pattern})/")
      continue()
    endif()
    string(JSON command GET "${json}" ${i} command)
    if(command MATCHES "-DQT_|[Qq]t6")
      list(APPEND violations "${file}: compiled with Qt, so its library links Qt")
    endif()
  endforeach()
endif()

if(violations)
  foreach(violation IN LISTS violations)
    message(NOTICE "${violation}")
  endforeach()
  message(FATAL_ERROR "Layering broken")
endif()
message(STATUS "Layers kept")
