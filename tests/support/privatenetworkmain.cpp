#include "tests/support/privatenetwork.h"

#include <gtest/gtest.h>

// main() of test binaries whose tests open sockets: the namespace is made
// before gtest or the code under test can start a thread.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    privatenetwork::enter();
    return RUN_ALL_TESTS();
}
