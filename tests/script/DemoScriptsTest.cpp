#include <gtest/gtest.h>

#include <string>

#include "BindingsTestSupport.h"
#include "LogCapture.h"
#include "engine/FileService.h"

namespace {

using namespace bindingstest;

const std::string kDemoFolder = std::string(GAMECORE_SOURCE_DIR) + "/demo";

// The demo's own scripts, required from demo/assets/scripts as the game does,
// with the demo folder as the application package.
class DemoScriptsTest : public BindingsFixture {
 protected:
  void Configure(ScriptHost::Options& options) override {
    options.reader = [](const char* path, const char*, unsigned long* size) {
      return engine::FileService::sharedFileService()->getFileData(path, "rb", size);
    };
  }
  void SetUp() override {
    BindingsFixture::SetUp();
    engine::FileService* files = engine::FileService::sharedFileService();
    m_previousPackage = files->getPackagePath();
    ASSERT_TRUE(files->setPackagePath(kDemoFolder));
    m_host->AddSearchPath((kDemoFolder + "/assets/scripts").c_str());
  }
  void TearDown() override {
    engine::FileService::sharedFileService()->setPackagePath(m_previousPackage);
    BindingsFixture::TearDown();
  }

  std::string m_previousPackage;
};

// Catches demo scripts that break against the bindings: the server address
// taken from the port file, the login and chat replies handed to the scene's
// callback, the sample read from the package, the AMR written, and the voice
// message queued before the login and echoed back by the server.
TEST_F(DemoScriptsTest, NetAndVoiceDemosTalkToTheDemoServer) {
  TempFolder folder;
  DemoServer server(folder);
  ASSERT_NE(server.WaitForPort(), 0) << "the demo server did not start";
  SetGlobal("portFile", server.PortFile());
  SetGlobal("amrPath", folder.File("demo.amr"));
  LogCapture log;
  Run(R"(
    shown = {}
    netdemo = require("netdemo")
    voicedemo = require("voicedemo")
    started = netdemo.Start({ portFile = portFile, name = "Dara",
                              onReply = function(text) shown[#shown + 1] = text end,
                              onVoice = function(data, name) echoedSize = data:getSize() end })
    voice = voicedemo.Run({ output = amrPath, netdemo = netdemo })
    function Frame()
      netdemo.Update()
      if echoedSize then done = "yes" end
    end
  )");
  ASSERT_TRUE(PumpFrames()) << log.lines.size() << " log lines";
  Run("screen = table.concat(shown, '\\n'); queued = voice.sent; amrBytes = voice.amrBytes; pcmBytes = voice.pcmBytes");
  EXPECT_EQ(Global("queued"), "queued");
  EXPECT_EQ(Global("pcmBytes"), std::to_string(ReadFile(kVoiceSample).size()));
  const Bytes amr = ReadFile(folder.File("demo.amr"));
  ASSERT_GE(amr.size(), 6u);
  EXPECT_EQ(std::string(amr.begin(), amr.begin() + 6), "#!AMR\n");
  EXPECT_EQ(Global("amrBytes"), std::to_string(amr.size()));
  EXPECT_EQ(Global("echoedSize"), std::to_string(amr.size()));
  EXPECT_EQ(Global("screen"),
            "connected\n"
            "welcome to the demo, Dara\n"
            "Dara: hello village\n"
            "Dara sent a voice message (" + std::to_string(amr.size()) + " bytes)");
  EXPECT_EQ(log.Count("netdemo: logged in as player"), 1);
  EXPECT_EQ(log.Count("voicedemo: wrote " + folder.File("demo.amr")), 1);
  EXPECT_EQ(log.Count("[LUA ERROR]"), 0);
}

// Catches a demo that raises or hangs when there is no server to talk to.
TEST_F(DemoScriptsTest, NetDemoWithoutAnAddressPlaysOffline) {
  LogCapture log;
  Run(R"(
    netdemo = require("netdemo")
    started = tostring(netdemo.Start({ portFile = "/nonexistent/port" }))
    netdemo.Update()
    sent = tostring(netdemo.SendVoice(Data()))
    replies = table.concat(netdemo.Replies(), "\n")
  )");
  EXPECT_EQ(Global("started"), "false");
  EXPECT_EQ(Global("sent"), "false");
  EXPECT_EQ(Global("replies"), "offline");
  EXPECT_EQ(log.Count("netdemo: no demo server address given"), 1);
}

}  // namespace
