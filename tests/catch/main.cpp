// The main() of every test executable that needs nothing before its cases.
#include "session.hpp"

int main(int argc, char** argv) { return ostrel_dat::testing::run_catch_session(argc, argv); }
