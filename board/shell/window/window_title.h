// The board window's title: the key relay and the frame hotkeys find the
// board by it, so it is one constant.
#pragma once

inline constexpr char kWhiteBoardTitle[] = "WhiteBoard_Vrk";
