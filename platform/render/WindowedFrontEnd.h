// The windowed desktop front end: an SDL2 window with an OpenGL 3.3 core context, the frame loop
// on the wall clock, input, and drawing of one engine's frames (3D scene, the UI model through
// ImGui draw lists, simulated ads from the ad stage, crosshair, touch controls, debug overlay).
// It is the engine's FrameRenderer: engine.Frame() calls Render() at step 6; the loop presents
// the frame afterwards. Input reaches the game between frames: UI clicks go to Button::Click
// through engine.QueueInput, movement and look through FirstPersonController::Input().
//
// Keys: WASD/arrows walk, mouse looks while the pointer is captured (click the view to capture,
// Esc/Tab to release), E pick, F or right click throw, Esc the pause button, F11 fullscreen,
// F1 mediation debugger overlay, F2 network offline toggle, F3 time scale 0/1.
// Touch mode (phones): every finger separately (joystick bottom left, look pad on the right,
// HUD buttons, a short tap on the view turns to what it touched and picks it); the mouse then
// drives the same controls as one finger.
// Losing focus or minimising pauses the application (App().SetPaused + BroadcastAppPause);
// regaining it resumes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/render/UiLayout.h"

namespace services {
class AdStage;
}

namespace render {

struct ScreenshotRequest {
  double atSeconds = 0;  // engine real time (seconds) at or after which the frame is captured
  std::string path;      // PNG file
};

inline constexpr double kDefaultSceneMaxPixelRatio = 1.5;

// The fraction of each side of a `drawableWidth`-pixel framebuffer at which the 3D scene is drawn
// in a window `pointWidth` points wide: 1 when the density is at most `maxPixelRatio` pixels per
// point (or the cap is 0, or the sizes are not known), else maxPixelRatio / density.
float SceneScale(int drawableWidth, int pointWidth, double maxPixelRatio);

struct WindowOptions {
  int width = 1280;  // window size in screen points
  int height = 720;
  std::string title = "Needle Hunt";
  bool fullscreen = false;
  bool touch = false;          // on-screen joystick and look pad instead of a captured pointer
  bool audio = true;           // SDL2_mixer backend (dummy driver without a device)
  bool vsync = true;           // requested; the frame cap applies either way
  double maxFrameRate = 60;    // frame-time cap, frames per second of real time
  double maxFrameDelta = 0.1;  // real seconds; longer stalls count as this much
  double maxSeconds = 0;       // engine real time after which the loop ends; 0: until closed
  bool pauseOnFocusLoss = true;
  bool pauseOnHidden = false;  // the window (the page) hidden pauses, shown again resumes
  // Seconds a press held in the top-left corner takes to toggle the debugger overlay (as F1);
  // 0: no long press (the browser build, whose phones have no F1, sets it).
  double longPressDebugger = 0;
  // Called at the end of each frame instead of the frame cap's sleep: the browser build waits
  // for its next animation frame there.
  std::function<void()> waitForNextFrame;
  // Asked before each frame is drawn; false skips the drawing (input, layout and the ad's
  // shown time still update). The browser shows the canvas only when the loop waits, so a
  // script running ahead of the animation frames draws just the frames the page shows.
  std::function<bool()> drawFrame;
  // Phone-style render scale: the 3D scene is drawn at no more than this many pixels per
  // window point and scaled up to the window; the UI keeps the window's full pixel density.
  // On a phone whose screen has 2.6 pixels per point, 1.5 draws the scene at 1.5/2.6 of each
  // side (a third of the pixels); a desktop window (one pixel per point) is not affected.
  // 0: the scene at the full resolution.
  double sceneMaxPixelRatio = kDefaultSceneMaxPixelRatio;
  // The scene renderer (its shaders and generated textures) is made after the first frame is
  // on screen instead of when the window opens, unless that frame shows the 3D view: the
  // browser build's loading screen comes up sooner. A renderer that then fails to build ends
  // the loop with an error on the console.
  bool deferSceneRenderer = false;
  std::vector<ScreenshotRequest> screenshots;
  services::AdStage* adStage = nullptr;  // simulated ads to draw; none: no ad overlays
  std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // HUD buttons reached by keyboard shortcuts (active objects found by name).
  std::string pickButton = "PickButton";
  std::vector<std::string> throwButtons = {"ThrowButton"};
  std::vector<std::string> pauseButtons = {"PauseButton", "PauseBtn", "pauseButton"};
};

struct FrontEndStats {
  uint64_t frames = 0;
  double lastFrameCpuMs = 0;  // CPU time of the last loop iteration, milliseconds
  double cpuMsTotal = 0;      // CPU time of all loop iterations (process, all threads), ms
  std::string glRenderer;     // GL_RENDERER string
  std::string audioDriver;    // "" when audio is off
  size_t meshes = 0, outlines = 0, drawCalls = 0;
  std::vector<std::string> screenshotsWritten;
};

class WindowedFrontEnd final : public engine::FrameRenderer {
 public:
  WindowedFrontEnd(engine::Engine& engine, WindowOptions options);
  ~WindowedFrontEnd() override;
  WindowedFrontEnd(const WindowedFrontEnd&) = delete;
  WindowedFrontEnd& operator=(const WindowedFrontEnd&) = delete;

  // Opens the window, GL, ImGui and audio and installs itself as the engine's renderer.
  // False with `error` when no window can be opened (no display, no GL 3.3).
  bool Open(std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return window_ != nullptr; }

  // Runs frames until the window is closed, the application asks to quit, or maxSeconds pass.
  // Each frame: window events, beforeFrame(realDelta), engine.Frame(realDelta), screenshots,
  // present, frame cap. Returns the exit code (0).
  int Run(const std::function<void(double realDelta)>& beforeFrame = {});
  // One iteration of Run; false once the loop should end. `fixedDelta` > 0 (seconds): the
  // frame advances the engine by that much instead of the wall clock's delta (session scripts,
  // so that a scripted run goes the same whatever the renderer's speed).
  bool Step(const std::function<void(double realDelta)>& beforeFrame = {}, double fixedDelta = 0);

  void Render(engine::Engine& engine) override;

  // Writes the window's pixels as PNG at the end of the next rendered frame.
  void SaveScreenshot(std::string path);
  // The MAX mediation debugger's text (F1); called every frame while the overlay is open.
  void SetDebugTextProvider(std::function<std::string()> provider);
  void SetAdStage(services::AdStage* stage) { options_.adStage = stage; }
  // Frame-time cap from now on, frames per second of real time; 0 = none (benchmarks).
  void SetMaxFrameRate(double fps) { options_.maxFrameRate = fps; }

  // Asks for a new window size in points, as a person dragging the window's border does; the
  // window system may adjust it, and the next frame lays out and renders at the size it gives.
  void Resize(int width, int height);
  // Whether the window is in full-screen mode (F11 toggles it).
  bool IsFullscreen() const;
  // Window size in points (the UI's coordinate space) and the layout of the current UI.
  int Width() const { return width_; }
  int Height() const { return height_; }
  UiLayout CurrentLayout() const;
  // Centre of an object's UI rectangle in window points, if it is laid out now.
  bool ScreenCentreOf(const engine::SceneObject& object, float& x, float& y) const;
  // Pushes a left click (press and release) at a window position into SDL's event queue: the
  // same path a real click takes. For tests and scripted demos.
  void InjectClick(float x, float y);
  // Key events by SDL key name ("E", "F3", "Escape", "W"): a press and release, or one edge.
  // False (nothing sent) for a name SDL does not know.
  bool InjectKey(const std::string& keyName);
  bool InjectKeyEdge(const std::string& keyName, bool down);
  // The window losing or regaining the input focus, as the window system reports it.
  void InjectFocus(bool gained);
  // A finger on a touch screen, as SDL reports it (window points; fingers by their own id).
  // Touch mode only: each finger takes the control under it when it comes down (a button, the
  // full-screen ad's close button, the joystick, the look pad, or the view, where a short tap
  // picks), so the joystick and the look pad work together.
  enum class TouchPhase { Down, Move, Up };
  void InjectTouch(TouchPhase phase, int64_t finger, float x, float y);

  // The on-screen joystick (touch controls): centre and radius in window points (never smaller
  // than a thumb on a phone, however small the UI scale).
  void TouchJoystick(float& cx, float& cy, float& r) const;

  bool PointerCaptured() const { return captured_; }
  bool DebuggerVisible() const { return debuggerVisible_; }
  const FrontEndStats& Stats() const { return stats_; }

 private:
  struct Impl;
  void HandleEvents();
  void HandleEvent(const void* sdlEvent);
  void PointerDown(int button, float x, float y, uint32_t ms);
  void PointerUp(int button, float x, float y, uint32_t ms);
  void PointerMove(float x, float y, float dx, float dy);
  void TouchDown(int64_t id, float x, float y, uint32_t ms);
  void TouchMove(int64_t id, float x, float y);
  void TouchUp(int64_t id, float x, float y, uint32_t ms);
  void SetJoystick(float x, float y);
  void ReleaseHeldInput();
  bool ButtonHeld(const engine::Button& b) const;
  bool OnAdCloseButton(float x, float y) const;
  void CloseAdIfOnButton(float x, float y);
  void ReleaseButton(const engine::Ref<engine::Button>& pressed, float x, float y);
  void Key(int keycode, bool down, bool repeat);
  void SetCaptured(bool on);
  void SetAppPaused(bool paused);
  void ClickNamed(const std::vector<std::string>& names);
  bool InGameplay() const;
  void UpdateMovement();
  void TapView(float x, float y);
  bool MakeSceneRenderer();  // false (and the loop ends) when it cannot be built
  void DrawUi(const UiLayout& layout);
  void DrawAds();
  void NoteFullScreenAd();  // when the full-screen ad on the stage appeared (real seconds)
  void DrawOverlays();
  void WriteScreenshots();

  engine::Engine& engine_;
  WindowOptions options_;
  std::unique_ptr<Impl> impl_;
  void* window_ = nullptr;  // SDL_Window
  int width_ = 0, height_ = 0;
  bool captured_ = false;
  bool debuggerVisible_ = false;
  bool pausedByFocus_ = false;
  bool quit_ = false;
  bool rendered_ = false;
  FrontEndStats stats_;
  std::function<std::string()> debugText_;
};

// Opens a window on `engine`, runs it until quit and closes it. Returns 0, or 1 (with a line on
// stderr) when the window cannot be opened.
int RunWindowed(engine::Engine& engine, const WindowOptions& options,
                std::function<void(double realDelta)> beforeFrame = {},
                std::function<std::string()> debugText = {});

// Whether a display is there to open a window on (DISPLAY or WAYLAND_DISPLAY set and SDL's
// video starts); the program falls back to headless when not.
bool DisplayAvailable();

}  // namespace render
