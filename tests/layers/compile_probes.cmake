# Compiles the probe sources against one module's link interface (RSP: its include folders as the
# build gives them) and checks that the legal ones compile and the others fail for the reason
# named. Syntax only: nothing is written.
#
#   cmake -DCXX=... -DSTD=-std=c++20 -DRSP=file.rsp -DKIND=forms|data -DMODULE=name -DPROBES=dir
#         -P compile_probes.cmake

# source|expected: "compiles", or the regular expressions (each after a |) that the compiler's
# errors must match
set(cases
  "legal_form.cpp|compiles"
  "module_runs_sql.cpp|engine/sql_connection.h: No such file"
  "module_calls_libpq.cpp|libpq-fe.h: No such file"
  "module_reads_dbf.cpp|engine/xbase/dbf.h: No such file")
if(KIND STREQUAL "data")
  list(APPEND cases
    "legal_data_form.cpp|compiles"
    "module_takes_connection.cpp|Session::connection\\(\\).? is private|Store::connect\\(bool\\).? is private"
    "module_writes_under_lock.cpp|Session::send\\([^)]*\\).? is private|Session::releasesOnLetGo\\([^)]*\\) const.? is private")
else()
  # desktop and library link no engine at all
  list(APPEND cases "module_takes_connection.cpp|engine/store.h: No such file"
                    "module_writes_under_lock.cpp|engine/store.h: No such file")
endif()
# No module sees another's headers; the plumbing every form attaches is shared through forms/.
if(MODULE STREQUAL "desktop")
  list(APPEND cases "module_reaches_module.cpp|library/switchboard.h: No such file")
  set(defines -DOE_PROBE_DESKTOP)
else()
  list(APPEND cases "module_reaches_module.cpp|desktop/frontdesk.h: No such file")
endif()

set(failed "")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 source)
  list(SUBLIST c 1 -1 expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C LANG=C ${CXX} ${STD} ${defines} -fsyntax-only @${RSP} ${PROBES}/${source}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "compiles")
    if(NOT rc EQUAL 0)
      string(APPEND failed "${source} should compile and does not:\n${out}\n")
    endif()
  elseif(rc EQUAL 0)
    string(APPEND failed "${source} compiles, but a module must not be able to build it\n")
  else()
    foreach(re IN LISTS expected)
      if(NOT out MATCHES "${re}")
        string(APPEND failed "${source} fails, but not with \"${re}\":\n${out}\n")
      endif()
    endforeach()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
