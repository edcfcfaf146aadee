// The GUI tests run against Qt's offscreen platform.
#include "vcl/Forms.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    vcl::TApplication::Boot(argc, argv);
    const int rc = RUN_ALL_TESTS();
    vcl::TApplication::Shutdown();
    return rc;
}
