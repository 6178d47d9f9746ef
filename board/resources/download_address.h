// Where phones download the board's clients. The app-download pictures
// (":/UI/Icon/appdownload.png" and "zqdownload.png") are QR codes of these
// addresses, drawn by zev_draw_icons; redraw them after a change here.
#pragma once

// The download page of the board's phone clients.
#define ZEV_APP_DOWNLOAD_ADDRESS "https://download.zevboard.example/phone/"
// The phone remote client (kind 1) and the classroom client (kind 2).
#define ZEV_APP_DOWNLOAD_REMOTE ZEV_APP_DOWNLOAD_ADDRESS "remote"
#define ZEV_APP_DOWNLOAD_CLASSROOM ZEV_APP_DOWNLOAD_ADDRESS "classroom"

// Pixels per module of those pictures: a 33-module code with its quiet zone
// makes a picture of 246 pixels, easy to scan from a board's distance.
constexpr int kAppDownloadModule = 6;
