/*
 * Entry of the earlier build: selects its profiles, then runs the tool in Chinese.
 */
#include "tool/tool_app.h"
#include "tool_earlier/earlier_build.h"

int main(int argc, char** argv) {
  earlier::SelectBuild();
  return tool::RunTool(argc, argv, tool::Language::Chinese);
}
