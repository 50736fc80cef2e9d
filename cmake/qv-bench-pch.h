// Precompiled header of the benchmark programs: Google Benchmark and, for
// those of the windows, the Qt headers nearly every one of them reads.
// Each source still includes what it uses; this only saves parsing.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<QWidget>)
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTimer>
#include <QWidget>
#endif

// The constants that name the build tree's programs, fixtures and folders
// (cmake/QVBuildPaths.cmake); the build tree's root is on the include path
// of every program compiled with this header.
#if __has_include("qv_build_paths.h")
#include "qv_build_paths.h"
#endif
