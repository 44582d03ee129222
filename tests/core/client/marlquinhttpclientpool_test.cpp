/*
 * Tests for MarlquinHttpClientPool, where each job is posted with an owner and a worker limit, and
 * runs on a worker's MarlquinHttpClient. Gates hold jobs open so a test decides when a worker
 * comes free, and EventLog records the order in which jobs start or finish. The tests check: the
 * limit and first-in-first-out handout; a worker keeping its client across jobs; skipping jobs
 * whose owner is gone; waitForOrphans and abortOrphans; reporting a job's exception; and stop,
 * which uses a local HTTPS server to show that running transfers are aborted.
 */
#include "core/client/marlquinhttpclientpool.h"
#include "tests/support/eventlog.h"
#include "tests/support/gate.h"
#include "tests/support/testhttpsserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Owner = std::shared_ptr<MarlquinHttpClientPool::Handler::P>;
using Events = std::vector<std::string>;

// Resetting the last copy of this pointer turns its still-queued or still-running jobs into
// orphans in the tests below.
Owner newOwner() {
    return std::make_shared<MarlquinHttpClientPool::Handler::P>();
}

TEST(HttpClientPool, StartsUpToTheLimitAndHandsOutJobsInPostingOrder) {
    const Owner owner = newOwner();
    EventLog started;
    std::vector<std::unique_ptr<Gate>> release;
    std::mutex clientsMutex;
    std::map<int, MarlquinHttpClient*> clientOf;
    for (int i = 0; i < 6; ++i) {
        release.push_back(std::make_unique<Gate>());
    }
    MarlquinHttpClientPool pool;
    for (int i = 0; i < 6; ++i) {
        pool.post(
            owner,
            [&, i](MarlquinHttpClient* client) {
                {
                    // Up to four workers run jobs at once, so the map needs this lock.
                    std::lock_guard lock(clientsMutex);
                    clientOf[i] = client;
                }
                started.add(std::to_string(i));
                release[i]->wait();
            },
            4);
    }
    ASSERT_TRUE(started.waitForCount(4));
    // Four workers at most: the fifth job waits for a free one.
    EXPECT_FALSE(started.waitForCount(5, 300ms));

    // Releasing job 2 frees its worker, so job 4, the oldest waiting job, starts there rather than
    // job 5.
    release[2]->open();
    ASSERT_TRUE(started.waitForCount(5));
    EXPECT_EQ(started.events().back(), "4");
    release[0]->open();
    ASSERT_TRUE(started.waitForCount(6));
    EXPECT_EQ(started.events().back(), "5");
    for (auto& gate : release) {
        gate->open();
    }
    pool.stop();

    std::set<MarlquinHttpClient*> clients;
    for (const auto& [job, client] : clientOf) {
        clients.insert(client);
    }
    // Six jobs ran on four distinct clients, and each follow-up job got its predecessor's client:
    // a worker keeps one client for all of its jobs.
    EXPECT_EQ(clients.size(), 4u);
    EXPECT_EQ(clientOf[4], clientOf[2]);
    EXPECT_EQ(clientOf[5], clientOf[0]);
}

TEST(HttpClientPool, LimitBelowOneStillRunsJobs) {
    // Neither 0 nor -3 stops the pool from starting a worker.
    for (int32_t limit : {0, -3}) {
        const Owner owner = newOwner();
        EventLog ran;
        MarlquinHttpClientPool pool;
        pool.post(
            owner, [&](MarlquinHttpClient*) { ran.add("ran"); }, limit);
        EXPECT_TRUE(ran.waitForCount(1)) << limit;
    }
}

TEST(HttpClientPool, JobsOfAGoneOwnerNeverRun) {
    const Owner keeper = newOwner();
    Owner orphaned = newOwner();
    EventLog log;
    Gate release;
    MarlquinHttpClientPool pool;
    // With a limit of 1, this job blocks the only worker, so the next three jobs stay queued until
    // the owner below is gone.
    pool.post(
        keeper,
        [&](MarlquinHttpClient*) {
            release.wait();
            log.add("first");
        },
        1);
    pool.post(
        orphaned, [&](MarlquinHttpClient*) { log.add("orphan"); }, 1);
    pool.post(
        nullptr, [&](MarlquinHttpClient*) { log.add("no owner"); }, 1);
    pool.post(
        keeper, [&](MarlquinHttpClient*) { log.add("last"); }, 1);
    orphaned.reset();
    release.open();
    // Only two events can come, and the stop that follows makes sure no skipped job runs late.
    ASSERT_TRUE(log.waitForCount(2));
    pool.stop();
    EXPECT_EQ(log.events(), (Events{"first", "last"}));
}

// Waiting for orphans waits for the running jobs whose owner is gone, not
// for those of a live owner, and gives up at its limit.
TEST(HttpClientPool, WaitForOrphansWaitsForRunningJobsOfGoneOwnersOnly) {
    const Owner keeper = newOwner();
    Owner dropped = newOwner();
    EventLog started;
    Gate releaseKept;
    Gate releaseDropped;
    MarlquinHttpClientPool pool;
    pool.post(
        keeper,
        [&](MarlquinHttpClient*) {
            started.add("kept");
            releaseKept.wait();
        },
        2);
    pool.post(
        dropped,
        [&](MarlquinHttpClient*) {
            started.add("dropped");
            releaseDropped.wait();
        },
        2);
    ASSERT_TRUE(started.waitForCount(2));
    // With no gone owner there is nothing to wait for, so even a zero wait succeeds.
    EXPECT_TRUE(pool.waitForOrphans(0ms)) << "both owners live";
    dropped.reset();
    EXPECT_FALSE(pool.waitForOrphans(50ms)) << "the dropped owner's job still runs";
    // The gate is opened from another thread because waitForOrphans blocks this one until the job
    // ends.
    std::thread releaser([&] { releaseDropped.open(); });
    EXPECT_TRUE(pool.waitForOrphans(60s));
    releaser.join();
    releaseKept.open();
    pool.stop();
}

TEST(HttpClientPool, ThrowingJobIsReportedAndTheWorkerGoesOn) {
    const Owner owner = newOwner();
    EventLog log;
    MarlquinHttpClientPool pool;
    // Capture starts before posting, so the report the worker writes to stderr is caught.
    testing::internal::CaptureStderr();
    pool.post(
        owner, [](MarlquinHttpClient*) { throw std::runtime_error("bad chunk"); }, 1);
    pool.post(
        owner, [&](MarlquinHttpClient*) { log.add("next"); }, 1);
    const bool ranNext = log.waitForCount(1);
    // Stopping first makes sure the worker has finished writing before stderr is read.
    pool.stop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ranNext);
    EXPECT_EQ(err, " MarlquinHttpClientPool Task execution failed: bad chunk\n");
}

class HttpClientPoolNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        // About a minute of body unless the transfer is aborted.
        m_server.trickle("/trickle", 600, 100ms);
        // Ten chunks at 100ms each end in about a second, so the "running" job can finish
        // normally.
        m_server.trickle("/short", 10, 100ms);
        m_server.silent("/silent");
        ASSERT_TRUE(m_server.start());
    }

    PeerAddr peer() const { return PeerAddr{"127.0.0.1", m_server.port(), ""}; }

    TestHttpsServer m_server;
};

TEST_F(HttpClientPoolNetworkTest, AbortOrphansAbortsOnlyTransfersOfGoneOwners) {
    Owner stopped = newOwner();
    const Owner running = newOwner();
    std::mutex resultsMutex;
    std::map<std::string, HttpResult> results;
    EventLog done;
    auto fetch = [&](const std::string& name, const std::string& path) {
        return [&, name, path](MarlquinHttpClient* client) {
            HttpResult result = client->request(MarlquinHttpClient::Method::Get, peer(), path, "");
            {
                std::lock_guard lock(resultsMutex);
                results[name] = result;
            }
            done.add(name);
        };
    };
    MarlquinHttpClientPool pool;
    pool.post(stopped, fetch("stopped", "/trickle"), 4);
    pool.post(running, fetch("running", "/short"), 4);
    // Both transfers must be in flight, or abortOrphans would have no running transfer to cut.
    ASSERT_TRUE(m_server.waitForRequests(2));

    const auto aborted = std::chrono::steady_clock::now();
    stopped.reset();
    pool.abortOrphans();
    ASSERT_TRUE(done.waitForCount(2, 60s));
    pool.stop();

    // The trickled body would take about a minute, so finishing well within 30s shows the transfer
    // was aborted.
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, 30s);
    // An aborted transfer reports status -1, and its data begins with the "CURL: " prefix.
    EXPECT_EQ(results["stopped"].status, -1);
    EXPECT_EQ(results["stopped"].data.rfind("CURL: ", 0), 0u) << results["stopped"].data;
    EXPECT_EQ(results["running"].status, 200);
    EXPECT_EQ(results["running"].data, std::string(10, 'x'));
}

TEST_F(HttpClientPoolNetworkTest, StopAbortsRunningTransfersAndRunsNoQueuedJob) {
    const Owner owner = newOwner();
    EventLog log;
    // Held through unique_ptr so the test can destroy the pool at a chosen point after stop.
    auto pool = std::make_unique<MarlquinHttpClientPool>();
    pool->post(
        owner,
        [&](MarlquinHttpClient* client) {
            const HttpResult result =
                client->request(MarlquinHttpClient::Method::Post, peer(), "/silent", "{}");
            log.add("silent " + std::to_string(result.status));
            // A job that goes on after its transfer failed gets nowhere either.
            const HttpResult next =
                client->request(MarlquinHttpClient::Method::Get, peer(), "/short", "");
            log.add("next " + std::to_string(next.status));
        },
        1);
    pool->post(
        owner, [&](MarlquinHttpClient*) { log.add("queued"); }, 1);
    // The silent endpoint never answers, so the job is stuck in its first request when stop is
    // called.
    ASSERT_TRUE(m_server.waitForRequests(1));

    const auto stopping = std::chrono::steady_clock::now();
    pool->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 30s);
    // "queued" is missing because stop drops jobs that have not started.
    EXPECT_EQ(log.events(), (Events{"silent -1", "next -1"}));
    // The job's second request failed without reaching the server.
    EXPECT_EQ(m_server.requests().size(), 1u);

    // Posting to a stopped pool and destroying it run nothing either.
    pool->post(
        owner, [&](MarlquinHttpClient*) { log.add("after stop"); }, 1);
    pool.reset();
    EXPECT_EQ(log.events(), (Events{"silent -1", "next -1"}));
}

}  // namespace
