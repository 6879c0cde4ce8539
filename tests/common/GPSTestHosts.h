#pragma once
// Stand-ins for what the GPS session asks of the program: the receivers a
// test makes, and a main window that is there.
#include <QString>
#include <functional>
#include <memory>

#include "gps/GPSSession.h"

// Makes every receiver with the test's routine, installed until
// SetGPSReceiverFactory(nullptr) or another routine.
class TestReceiverFactory : public IGPSReceiverFactory {
 public:
  using Make_ = std::function<std::unique_ptr<TGPSReceiver>(const TGPSConnectionRecord&)>;
  std::unique_ptr<TGPSReceiver> Make(const TGPSConnectionRecord& Record) override { return make_(Record); }
  static void Install(Make_ make) {
    static TestReceiverFactory factory;
    factory.make_ = std::move(make);
    SetGPSReceiverFactory(&factory);
  }

 private:
  Make_ make_;
};

template <class F>
void SetTestReceiverFactory(F make) {
  TestReceiverFactory::Install(std::move(make));
}

// A visible main window that keeps the captions of its two GPS commands;
// playback as the test sets it.
struct VisibleMainWindowHost : IGPSSessionHost {
  QString tripCaption;
  bool tripEnabled = true;
  bool tripLogging = false;
  bool playingBack = false;
  bool MainWindowVisible() override { return true; }
  void SetMainTripLogAction(const QString& Caption, bool Enabled, bool Logging) override {
    tripCaption = Caption;
    tripEnabled = Enabled;
    tripLogging = Logging;
  }
  bool PlayingBack() override { return playingBack; }
};

// Installs a visible main window for the test's life; the null object after.
struct ScopedVisibleMainWindow : VisibleMainWindowHost {
  ScopedVisibleMainWindow() { SetGPSSessionHost(this); }
  ~ScopedVisibleMainWindow() override { SetGPSSessionHost(nullptr); }
};
