// Stands in for another release of the library: its version, and nothing the reader could use.
#pragma once

#define NLOHMANN_JSON_VERSION_MAJOR 3
#define NLOHMANN_JSON_VERSION_MINOR 12
#define NLOHMANN_JSON_VERSION_PATCH 0
