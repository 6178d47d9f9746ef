/*
 * Entry point of the English build: runs the tool with English as its language.
 */
#include "tool/tool_app.h"

int main(int argc, char** argv) { return tool::RunTool(argc, argv, tool::Language::English); }
