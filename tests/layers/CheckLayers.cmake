# The layer check: every include from one folder of src/ into a folder it
# must not see fails to compile. Run by CTest as
#   cmake -DCXX=<compiler> -DSOURCE_DIR=<source> -DROOTS=<build>/include-roots
#         -DWORK_DIR=<scratch> -P CheckLayers.cmake
# Each target's include root (see kinloom_include_root in the top
# CMakeLists.txt) holds links to exactly the folders the target may see. For
# every root, and every folder its own folder must not see, a file that
# includes a header of that folder is compiled with -fsyntax-only against the
# root alone; it must fail because the header is not found.

# What each folder of src/ may include: the layers below it. The runtime is
# at the bottom; the stages (gedcom, sort, passes, pdb) above it; app above
# the stages; the front ends (cli, ui) on top. instaide, the install library,
# sees only the runtime's XDG folders (checked below), and only app loads it.
cmake_minimum_required(VERSION 3.25)

set(folders run gedcom sort passes pdb app cli ui instaide)
set(sees_run      run)
set(sees_gedcom   gedcom run)
set(sees_sort     sort run)
set(sees_passes   passes sort run)
set(sees_pdb      pdb gedcom sort run)
set(sees_app      app pdb passes sort gedcom run instaide)
set(sees_cli      cli app pdb run)
set(sees_ui       ui app pdb run)
set(sees_instaide instaide run)

# The include root of every target, by target name, and the folder it belongs
# to. A root missing from the build (the window's, built without Qt) is
# skipped; a root not in this table fails the check, so that a new target is
# placed in a layer here.
set(root_folder_kinloom_run      run)
set(root_folder_kinloom_gedcom   gedcom)
set(root_folder_kinloom_sort     sort)
set(root_folder_kinloom_passes   passes)
set(root_folder_kinloom_pdb      pdb)
set(root_folder_kinloom_app      app)
set(root_folder_kinloom_console  cli)
set(root_folder_kinloom-cli      cli)
set(root_folder_instapp          cli)
set(root_folder_kinloom_ui       ui)
set(root_folder_kinloom          ui)
set(root_folder_instapp-window   ui)
set(root_folder_kinloom-view     ui)
set(root_folder_instaide         instaide)

# Headers of the runtime that instaide must not see (it sees run/XdgDirs.h alone).
set(instaide_hidden_run_headers run/Logs.h run/RunContext.h)

foreach(var CXX SOURCE_DIR ROOTS WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckLayers.cmake needs -D${var}=...")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})

set(failures "")
set(checked 0)

# Compiles an include of `header` against `root`; it must fail with the
# header not found.
function(expect_hidden root header)
  string(MAKE_C_IDENTIFIER "${root}_${header}" name)
  set(source ${WORK_DIR}/${name}.cpp)
  file(WRITE ${source} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${ROOTS}/${root} ${source}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  math(EXPR n "${checked} + 1")
  set(checked ${n} PARENT_SCOPE)
  if(result EQUAL 0)
    set(failures "${failures}  ${root} can include ${header}\n" PARENT_SCOPE)
  elseif(NOT out MATCHES "${header}: No such file|'${header}' file not found")
    set(failures "${failures}  ${root}: including ${header} failed for another reason:\n${out}\n" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB roots RELATIVE ${ROOTS} ${ROOTS}/*)
foreach(root ${roots})
  if(NOT DEFINED root_folder_${root})
    string(APPEND failures "  the include root ${root} is not in the layer table\n")
    continue()
  endif()
  set(folder ${root_folder_${root}})
  foreach(other ${folders})
    if(other IN_LIST sees_${folder})
      continue()
    endif()
    # Any header of the folder: none of them is reachable.
    file(GLOB headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${other}/*.h)
    list(SORT headers)
    list(GET headers 0 header)
    expect_hidden(${root} ${header})
  endforeach()
  if(folder STREQUAL "instaide")
    foreach(header ${instaide_hidden_run_headers})
      expect_hidden(${root} ${header})
    endforeach()
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "Includes that cross the layers:\n${failures}")
endif()
message(STATUS "${checked} forbidden includes checked in ${ROOTS}, none builds")
