# Runs one fuzz target for SECONDS from its seed corpus (read only: new inputs go to WORK,
# afresh each run), fails on any crash, leak or broken property and prints the executions. It
# runs at the lowest priority, so that the timed end-to-end tests beside it keep their pace.
# cmake -DFUZZER=<binary> -DSEEDS=<dir> -DWORK=<dir> -DSECONDS=<n> -P run_fuzzer.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/crashes)
execute_process(
  COMMAND nice -n 19 ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=8192
          -print_final_stats=1 -artifact_prefix=${WORK}/crashes/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
string(REGEX MATCH "stat::number_of_executed_units: [0-9]+" runs "${out}")
if(NOT status EQUAL 0)
  message("${out}")
  file(GLOB found ${WORK}/crashes/*)
  message(FATAL_ERROR "fuzzing found a fault (status ${status}); the input that shows it: ${found}")
endif()
string(REGEX MATCH "[0-9]+" runs "${runs}")
get_filename_component(name ${FUZZER} NAME)
message("${name}: ${runs} executions in ${SECONDS} s")
