// The mark of the functions the screens run from exec to the menu's first key wait (and on
// the way out). The kernel maps a program's code in 64 KiB around each page it touches, so
// a start whose few functions lie spread over the whole text makes most of it resident:
// marked, they share one section, which app/start_order.ld puts at the head of the code.
//
//   ALUMNOS_START_CODE void Screen::clear() { ... }
//
// Only the layout changes; a function marked that the start no longer runs costs nothing
// but its place. The build fails when the section places nothing (app/CMakeLists.txt).
#pragma once

#define ALUMNOS_START_CODE [[gnu::section(".text.alumnos_start")]]
