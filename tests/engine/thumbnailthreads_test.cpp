// The engine makes thumbnails on its server and download threads, which end
// before the process does. Its own binary: the exit heap watch it links
// replaces operator new and delete.
#include "engine/taskmgrinit.h"
#include "engine/thumbnails.h"
#include "tests/support/datadirguard.h"
#include "tests/support/exitheapwatch.h"
#include "tests/support/gate.h"
#include "tests/support/testimages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The engine started as the application and the headless device start it,
// then what its threads may do: the first to reach the image code only
// fails to open its picture and stays (a pooled server thread), another
// writes a picture and scales it and ends. Then the first ends, the engine
// stops and the process exits, with the exit heap watch armed.
[[noreturn]] void scaleOnThreadsThatEndThenExit() {
    int status = 0;
    {
        DataDirGuard data;
        taskmgr_init(EngineConfig{50, 2000});
        Gate firstTried;
        Gate secondDone;
        std::thread first([&] {
            writeThumbnail(data.root().file("gone.jpg"), data.root().file("gone_thumb.jpg"),
                           kThumbnailSide, kThumbnailSide);
            firstTried.open();
            secondDone.wait();
        });
        std::thread second([&] {
            firstTried.wait();
            const std::string picture = data.root().file("picture.jpg");
            if (!writeTestImage(picture, 64, 48) ||
                !writeThumbnail(picture, data.root().file("picture_thumb.jpg"), kThumbnailSide,
                                kThumbnailSide)) {
                std::fputs("the picture's thumbnail was not made\n", stderr);
                status = 1;
            }
            secondDone.open();
        });
        second.join();
        first.join();
        taskmgr_shutdown();
    }
    armExitHeapWatch();
    std::exit(status);
}

TEST(ThumbnailThreads, TheProcessEndsCleanlyAfterTheThreadsThatMadeThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(scaleOnThreadsThatEndThenExit(), testing::ExitedWithCode(0), "");
}

}  // namespace
