# The throwaway PostgreSQL server as a CTest fixture named `pg_server`: a setup test starts it
# (tools/pg/cluster.sh), a cleanup test stops it whether the tests passed or failed. Tests that need
# the server list it in FIXTURES_REQUIRED and read its connection string from the file named by
# OE_PG_CONNINFO_FILE (see OE_PG_TEST_PROPERTIES).
set(OE_PG_DIR ${CMAKE_BINARY_DIR}/pg)
set(OE_PG_TEST_PROPERTIES FIXTURES_REQUIRED pg_server ENVIRONMENT "OE_PG_DIR=${OE_PG_DIR}")

get_property(_oe_pg_defined GLOBAL PROPERTY OE_PG_FIXTURE_DEFINED)
if(NOT _oe_pg_defined)
  set_property(GLOBAL PROPERTY OE_PG_FIXTURE_DEFINED TRUE)
  add_test(NAME pg_server_start COMMAND ${PROJECT_SOURCE_DIR}/tools/pg/cluster.sh start ${OE_PG_DIR})
  add_test(NAME pg_server_stop COMMAND ${PROJECT_SOURCE_DIR}/tools/pg/cluster.sh stop ${OE_PG_DIR})
  set_tests_properties(pg_server_start PROPERTIES FIXTURES_SETUP pg_server TIMEOUT 120)
  set_tests_properties(pg_server_stop PROPERTIES FIXTURES_CLEANUP pg_server TIMEOUT 120)
endif()
