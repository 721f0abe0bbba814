# World map: broad phase against Bullet's and brute force, A* against Dijkstra.
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
gamecore_bench(world_bench SOURCES world_bench.cpp LIBS gamecore_world PkgConfig::BULLET)
