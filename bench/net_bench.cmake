find_library(NET_BENCH_TOLUA NAMES tolua++5.1 tolua++ REQUIRED)
gamecore_bench(net_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp LIBS gamecore_net ${NET_BENCH_TOLUA})
