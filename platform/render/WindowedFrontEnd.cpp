/*
 * Runs the game in an SDL window: it turns mouse, touch and key events into game input, lets the
 * engine advance a frame, and draws the 3D scene, the UI, test ads and debug overlays. Step sets
 * the order: events, movement input, the engine's frame (which calls back into Render),
 * screenshots, buffer swap, pacing. Button clicks are not run inside event handlers but queued on
 * the engine. Mouse and fingers share the state in Impl, and layout and hit tests use the window
 * size noted by the last Render. Open must succeed before Step does anything, and Close undoes
 * whatever part of Open was reached.
 */
#include "platform/render/WindowedFrontEnd.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#ifdef __EMSCRIPTEN__
#include "platform/audio/SdlAudioBackend.h"
#else
#include "platform/audio/MixerAudioBackend.h"
#endif
#include "platform/engine/Application.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/physics/Raycast.h"
#include "platform/render/AdOverlay.h"
#include "platform/render/FirstPersonController.h"
#include "platform/render/Gl.h"
#include "platform/render/SceneRenderer.h"
#include "platform/services/AdStage.h"

namespace render {

namespace {

// Must stay in ascending order, because Impl::Font takes the first size that is large enough.
constexpr float kFontSizes[] = {14, 22, 34, 56};  // rasterised sizes, points
constexpr double kToastSeconds = 2.5;
constexpr uint32_t kTapMs = 350;  // a touch on the view this short and still is a tap
// TouchMove multiplies this by the UI scale, so at scale 0.5 a tap may drift by 7 points.
constexpr float kTapSlop = 14;    // points of movement a tap may have
constexpr float kTapReach = 6;    // world units a tap on the view reaches
// The finger id the mouse takes when it drives the touch controls (SDL's are the browser's or
// the touch screen's own, never negative here).
constexpr int64_t kMouseTouchId = -1;

ImU32 Col(const engine::Color& c, float alphaScale = 1) {
  return ImGui::ColorConvertFloat4ToU32(
      ImVec4(c.r, c.g, c.b, std::clamp(c.a * alphaScale, 0.0f, 1.0f)));
}

engine::Color Shade(engine::Color c, float f) {
  auto ch = [f](float v) { return f >= 1 ? v + (1 - v) * (f - 1) : v * f; };
  return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

// Walking stops at colliders (walls, furniture) found by the physics ray cast; rays skip layer
// 2 ("Ignore Raycast"), the held item's layer and colliders they start inside (the player's own).
void InstallWalkBlocker(engine::Engine& engine) {
  FirstPersonController::SetBlockerQuery([&engine](const engine::Vec3& origin,
                                                   const engine::Vec3& dir,
                                                   float maxDistance) -> std::optional<float> {
    int mask = ~(1 << 2);
    int hold = engine.LayerFromName("HoldItem");
    // A negative index stands for a layer that does not exist, and shifting by it would be
    // undefined.
    if (hold >= 0) mask &= ~(1 << hold);
    physics::RaycastHit hit;
    if (physics::Raycast(engine, engine::Ray{origin, dir}, maxDistance, mask, hit))
      return hit.distance;
    return std::nullopt;
  });
}

#ifdef __EMSCRIPTEN__
using FrontEndAudio = audio::SdlAudioBackend;  // SDL2's Web Audio device, mixed here
#else
using FrontEndAudio = audio::MixerAudioBackend;
#endif

// Processor time as std::clock reports it, used for the cost of a frame; pacing and timeouts use
// the wall clock instead.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

struct WindowedFrontEnd::Impl {
  SDL_GLContext gl = nullptr;
  ImGuiContext* imgui = nullptr;
  // These two and sdlVideo are set as soon as their stage of Open has succeeded, so that Close
  // shuts down just what was started.
  bool imguiSdl = false, imguiGl = false;
  bool sdlVideo = false;
  std::unique_ptr<SceneRenderer> scene;
  std::unique_ptr<FrontEndAudio> audio;
  std::vector<std::pair<float, ImFont*>> fonts;  // rasterised pixel size, font
  // Drawable pixels per window point, at least 1: a window 1280 points wide with 2560 drawable
  // pixels gives 2.
  float fbScale = 1;

  // Pointer.
  float mouseX = -1, mouseY = -1;
  bool mouseDown = false;
  // The button under the mouse at the press, held as a Ref because the object may be gone by the
  // time of the release.
  engine::Ref<engine::Button> pressed;
  bool pressedAdClose = false;
  // Touch controls: one entry per finger on the screen (the mouse counts as one in touch
  // mode), each with the control it took when it came down, so that several work at once.
  enum class TouchRole { None, Button, AdClose, Joystick, Look, View };
  // The role is chosen once in TouchDown and holds until the release, so a finger that slides off
  // the joystick keeps steering and one that slides onto a button does not press it.
  struct Touch {
    int64_t id = 0;
    TouchRole role = TouchRole::None;
    float startX = 0, startY = 0, x = 0, y = 0;
    uint32_t downMs = 0;     // the event's time stamp: taps are timed as the fingers made them
    uint64_t downFrame = 0;  // the frame that handled the press
    bool moved = false;      // went further than a tap may
    engine::Ref<engine::Button> button;
  };
  std::vector<Touch> touches;
  // The pointer leads into `touches` and is no longer valid once an entry is added or removed.
  Touch* FindTouch(int64_t id) {
    for (Touch& t : touches)
      if (t.id == id) return &t;
    return nullptr;
  }
  bool joystickActive = false;
  // The joystick was held during this frame's events (a press and release between two slow
  // frames still walks for one frame).
  bool joystickTouched = false;
  float joyX = 0, joyY = 0;  // -1..1, y up
  // Keys held for walking.
  bool keyW = false, keyA = false, keyS = false, keyD = false;
  // Frames until the pick button is pressed for the prop a tap turned the view to (0: none).
  int pickAfterTap = 0;
  // Wall time of a press held in the top-left corner (the debugger's long press); -1: none.
  double cornerPressAt = -1;
  // The finger that began the corner press. Moving or lifting another finger leaves the timer
  // running.
  int64_t cornerTouch = 0;

  // Full-screen ad currently shown, and since when (engine real time, seconds).
  uint64_t adId = 0;
  double adShownAt = 0;

  std::vector<std::string> screenshots;  // requested for the end of the next frame
  // Entries before this index have already been handed to `screenshots`, which works because the
  // options are sorted by time.
  size_t scheduled = 0;                  // next of options.screenshots
  std::string toast;
  double toastUntil = 0;
  uint64_t lastCounter = 0;
  double startWall = 0;

  // Returns the smallest rasterised font that covers the wanted size in drawable pixels, or the
  // largest when none does. At fbScale 2 the sizes are 28, 44, 68 and 112, so 16 points need 32
  // pixels and get the 44 one, which is scaled down rather than blurred up. The result is null
  // while no font is loaded.
  ImFont* Font(float pixels) const {
    ImFont* best = nullptr;
    for (auto& [size, font] : fonts) {
      best = font;
      if (size >= pixels * fbScale) break;
    }
    return best;
  }
};

WindowedFrontEnd::WindowedFrontEnd(engine::Engine& engine, WindowOptions options)
    : engine_(engine), options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  // WriteScreenshots walks this list with a single index, so an entry out of time order would hold
  // back the ones behind it.
  std::stable_sort(options_.screenshots.begin(), options_.screenshots.end(),
                   [](auto& a, auto& b) { return a.atSeconds < b.atSeconds; });
}

WindowedFrontEnd::~WindowedFrontEnd() { Close(); }

// Seconds from SDL's counter; the starting point is arbitrary, so just differences between two
// readings mean something.
static double WallSeconds() {
  return static_cast<double>(SDL_GetPerformanceCounter()) /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

// An empty variable counts as unset. When SDL video is not running yet it is started as a trial
// and stopped again, so the call leaves SDL as it found it.
bool DisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!w || !*w)) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

bool WindowedFrontEnd::Open(std::string* error) {
  // A second call while the window is open succeeds without doing anything.
  if (window_) return true;
  auto fail = [&](const std::string& text) {
    // The text must be copied out before Close: for a renderer failure it refers to a string
    // inside the SceneRenderer that Close destroys.
    if (error) *error = text;
    Close();
    return false;
  };
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return fail(std::string("cannot start SDL video: ") + SDL_GetError());
  impl_->sdlVideo = true;
#ifdef __EMSCRIPTEN__
  // SDL reads these attributes while creating the window and the context, so they have to be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);  // WebGL 2
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* win =
      SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       options_.width, options_.height, flags);
  if (!win) return fail(std::string("cannot open a window: ") + SDL_GetError());
  // Stored at once, so that a failure in any later step lets Close destroy the window.
  window_ = win;
  impl_->gl = SDL_GL_CreateContext(win);
  if (!impl_->gl)
    return fail(std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError());
  SDL_GL_MakeCurrent(win, impl_->gl);
  // Under Xvfb (software GL) this fails; the frame cap keeps the rate then.
  if (options_.vsync) SDL_GL_SetSwapInterval(1);
  // glGetString may return null, and building a std::string from null is undefined.
  const auto* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  stats_.glRenderer = rendererName ? rendererName : "";

  impl_->scene = std::make_unique<SceneRenderer>();
  if (!impl_->scene->Ok()) return fail(impl_->scene->Error());

  IMGUI_CHECKVERSION();
  impl_->imgui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // With null names ImGui writes no settings file and no log file into the working directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  SDL_GetWindowSize(win, &width_, &height_);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(win, &dw, &dh);
  impl_->fbScale = width_ > 0 ? std::max(1.0f, static_cast<float>(dw) / width_) : 1.0f;
  bool fontOk = true;
  for (float size : kFontSizes) {
    // Rasterised in drawable pixels, so that text stays sharp on a high-density screen.
    ImFont* f = io.Fonts->AddFontFromFileTTF(options_.fontPath.c_str(), size * impl_->fbScale);
    if (!f) {
      fontOk = false;
      break;
    }
    impl_->fonts.push_back({size * impl_->fbScale, f});
  }
  if (!fontOk) {
    // One size that fails to load discards those already loaded: the list holds either the full
    // set or the built-in font alone.
    io.Fonts->Clear();
    impl_->fonts.clear();
    impl_->fonts.push_back({13, io.Fonts->AddFontDefault()});
    engine::Console::Diagnostic("render",
                                "font not found, using the built-in one: " + options_.fontPath);
  }
  // Undoes the enlargement for sizes ImGui picks itself: 22 points at fbScale 2 are rasterised at
  // 44 and shown at half that.
  io.FontGlobalScale = 1.0f / impl_->fbScale;
  if (!ImGui_ImplSDL2_InitForOpenGL(win, impl_->gl)) return fail("ImGui SDL2 backend failed");
  impl_->imguiSdl = true;
  if (!ImGui_ImplOpenGL3_Init(kImGuiGlslVersion)) return fail("ImGui OpenGL3 backend failed");
  impl_->imguiGl = true;

  if (options_.audio) {
    impl_->audio = std::make_unique<FrontEndAudio>(engine_.Audio());
    std::string audioError;
    // Sound is optional: on failure the reason is logged, the backend is dropped and the game runs
    // silent, while `audio` stays null for Close.
    if (impl_->audio->Open(&audioError)) {
      stats_.audioDriver = impl_->audio->DriverName();
    } else {
      engine::Console::Diagnostic("render", audioError);
      impl_->audio.reset();
    }
  }
  // From here on the engine's frame calls Render on this object, so everything Render uses has to
  // exist by now.
  engine_.SetRenderer(this);
  InstallWalkBlocker(engine_);
  // Taken last, so that the time spent loading in Open does not end up in the first frame's delta.
  impl_->lastCounter = SDL_GetPerformanceCounter();
  impl_->startWall = WallSeconds();
  return true;
}

// Reached from a failed Open, from RunWindowed and from the destructor, possibly one after the
// other. Each resource is therefore guarded by its own pointer or flag, which is cleared
// afterwards so that a second call releases nothing twice.
void WindowedFrontEnd::Close() {
  // The control input is shared with the controller outside this object; a key held at closing
  // time would otherwise keep the player walking.
  FirstPersonController::Input() = {};
  // The installed query captures the engine by reference and must not stay behind after the front
  // end is closed.
  if (window_) FirstPersonController::SetBlockerQuery(nullptr);
  if (captured_) SetCaptured(false);
  if (impl_->audio) impl_->audio->Close();
  impl_->audio.reset();
  // The engine must let go of this renderer before the objects Render uses are torn down.
  if (window_) engine_.SetRenderer(nullptr);
  // ImGui's GL backend and the SceneRenderer delete GL objects and need the context for it, so
  // both go before SDL_GL_DeleteContext, and the context goes before its window.
  if (impl_->imguiGl) ImGui_ImplOpenGL3_Shutdown();
  if (impl_->imguiSdl) ImGui_ImplSDL2_Shutdown();
  impl_->imguiGl = impl_->imguiSdl = false;
  if (impl_->imgui) ImGui::DestroyContext(impl_->imgui);
  impl_->imgui = nullptr;
  impl_->fonts.clear();
  impl_->scene.reset();
  if (impl_->gl) SDL_GL_DeleteContext(impl_->gl);
  impl_->gl = nullptr;
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
  window_ = nullptr;
  if (impl_->sdlVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  impl_->sdlVideo = false;
}

void WindowedFrontEnd::Resize(int width, int height) {
  // The stored size is not touched here; Render reads the window's real size on the next frame.
  if (!window_ || width <= 0 || height <= 0) return;
  SDL_SetWindowSize(static_cast<SDL_Window*>(window_), width, height);
}

bool WindowedFrontEnd::IsFullscreen() const {
  // The desktop flag shares a bit with plain SDL_WINDOW_FULLSCREEN, so the masked value is
  // compared with the whole flag instead of being tested for non-zero.
  return window_ && (SDL_GetWindowFlags(static_cast<SDL_Window*>(window_)) &
                     SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void WindowedFrontEnd::SaveScreenshot(std::string path) {
  // Queued for the next frame that is really drawn; WriteScreenshots saves it before the buffers
  // are swapped.
  impl_->screenshots.push_back(std::move(path));
}

void WindowedFrontEnd::SetDebugTextProvider(std::function<std::string()> provider) {
  debugText_ = std::move(provider);
}

// ------------------------------------------------------------------ loop

int WindowedFrontEnd::Run(const std::function<void(double)>& beforeFrame) {
  while (Step(beforeFrame)) {
  }
  return 0;
}

bool WindowedFrontEnd::Step(const std::function<void(double)>& beforeFrame, double fixedDelta) {
  // A false result tells the caller's loop to end: the window is not open, or quitting was asked
  // for.
  if (!window_ || quit_) return false;
  double cpuStart = CpuSeconds();
  uint64_t now = SDL_GetPerformanceCounter();
  double delta = static_cast<double>(now - impl_->lastCounter) /
                 static_cast<double>(SDL_GetPerformanceFrequency());
  impl_->lastCounter = now;
  // A positive fixedDelta replaces the measured time, which makes runs repeatable. Otherwise a
  // long stall is cut short: with a maxFrameDelta of 0.1, a pause of 3 seconds moves the game on
  // by 0.1.
  delta = fixedDelta > 0 ? fixedDelta : std::clamp(delta, 0.0, options_.maxFrameDelta);

  HandleEvents();
  // A quit found among the events ends the step before another engine frame is run.
  if (quit_) return false;
  // The debugger toggles while the finger is still down. Clearing the start time makes it toggle
  // once per press and not again in each following frame.
  if (impl_->cornerPressAt >= 0 &&
      WallSeconds() - impl_->cornerPressAt >= options_.longPressDebugger) {
    impl_->cornerPressAt = -1;
    debuggerVisible_ = !debuggerVisible_;
  }
  // Has to come after the events and before the engine's frame, or the controller would act on the
  // input of the frame before.
  UpdateMovement();
  if (beforeFrame) beforeFrame(delta);
  // Render raises this flag when it draws. If it declines, the swap below is skipped, the old
  // picture stays on screen and requested screenshots wait.
  rendered_ = false;
  engine_.Frame(delta);
  // TapView sets 3 during the events of a step, so the count goes to 2, 1 and 0 after that frame
  // and the two following ones, which leaves time for the turned view to settle before the click
  // is queued.
  if (impl_->pickAfterTap > 0 && --impl_->pickAfterTap == 0) ClickNamed({options_.pickButton});
  if (rendered_) {
    // The picture is read from the back buffer, whose contents are undefined once the buffers have
    // been swapped.
    WriteScreenshots();
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
  }
  // Also the clock by which TouchUp decides that a release came in the frame after its press.
  ++stats_.frames;
  stats_.lastFrameCpuMs = (CpuSeconds() - cpuStart) * 1000;
  stats_.cpuMsTotal += stats_.lastFrameCpuMs;
  if (engine_.App().QuitRequested()) quit_ = true;
  if (options_.maxSeconds > 0 && engine_.RealTime() >= options_.maxSeconds) quit_ = true;

  // The browser's animation frame paces the loop there; elsewhere a frame-time cap on the wall
  // clock (vsync may be unavailable).
  if (options_.waitForNextFrame) {
    options_.waitForNextFrame();
  } else if (options_.maxFrameRate > 0) {
    double target = 1.0 / options_.maxFrameRate;
    // Measured from the start of the step, so the work already done counts: at 60 frames a second
    // and 10 ms of work, about 6.7 ms are slept.
    double spent = static_cast<double>(SDL_GetPerformanceCounter() - now) /
                   static_cast<double>(SDL_GetPerformanceFrequency());
    if (spent < target) std::this_thread::sleep_for(std::chrono::duration<double>(target - spent));
  }
  return !quit_;
}

void WindowedFrontEnd::WriteScreenshots() {
  // The small allowance absorbs rounding in summed frame times: ten steps of 0.1 add up to
  // slightly less than 1.0 and must still release a shot due at 1.0. Several shots due together
  // get the same picture.
  while (impl_->scheduled < options_.screenshots.size() &&
         engine_.RealTime() + 1e-9 >= options_.screenshots[impl_->scheduled].atSeconds)
    impl_->screenshots.push_back(options_.screenshots[impl_->scheduled++].path);
  if (impl_->screenshots.empty()) return;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &w, &h);
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
  // Rows are read without padding. With the default alignment of 4, a row of 5 pixels would take
  // 16 bytes instead of 15 and overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  // GL rows run bottom-up; PNG rows top-down.
  std::vector<unsigned char> flipped(pixels.size());
  size_t row = static_cast<size_t>(w) * 3;
  for (int y = 0; y < h; ++y)
    std::copy_n(pixels.data() + (h - 1 - y) * row, row, flipped.data() + y * row);
  for (const std::string& path : impl_->screenshots) {
    if (stbi_write_png(path.c_str(), w, h, 3, flipped.data(), static_cast<int>(row))) {
      stats_.screenshotsWritten.push_back(path);
      engine::Console::Diagnostic("render", "screenshot written: " + path);
    } else {
      std::fprintf(stderr, "needlehunt: cannot write screenshot %s\n", path.c_str());
    }
  }
  // Paths that could not be written are dropped too, so a bad path is reported once and not tried
  // again each frame.
  impl_->screenshots.clear();
}

// ------------------------------------------------------------------ input

void WindowedFrontEnd::HandleEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) HandleEvent(&e);
}

void WindowedFrontEnd::HandleEvent(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  // ImGui sees the event first, but its answer is not used, so it does not keep an event from the
  // game.
  ImGui_ImplSDL2_ProcessEvent(&e);
  switch (e.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          quit_ = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
          SetCaptured(false);
          ReleaseHeldInput();
          if (options_.pauseOnFocusLoss) SetAppPaused(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
          if (options_.pauseOnFocusLoss) SetAppPaused(false);
          break;
        case SDL_WINDOWEVENT_HIDDEN:  // the page hidden (browser build)
          if (options_.pauseOnHidden) {
            SetCaptured(false);
            ReleaseHeldInput();
            SetAppPaused(true);
          }
          break;
        case SDL_WINDOWEVENT_SHOWN:
          if (options_.pauseOnHidden) SetAppPaused(false);
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      Key(e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0);
      break;
    // In touch mode the fingers come as finger events (every finger, not only the first one
    // that SDL also turns into mouse events); those mouse events are then left out.
    case SDL_MOUSEBUTTONDOWN:
      if (options_.touch && e.button.which == SDL_TOUCH_MOUSEID) break;
      PointerDown(e.button.button, e.button.x, e.button.y, e.button.timestamp);
      break;
    case SDL_MOUSEBUTTONUP:
      if (options_.touch && e.button.which == SDL_TOUCH_MOUSEID) break;
      PointerUp(e.button.button, e.button.x, e.button.y, e.button.timestamp);
      break;
    case SDL_MOUSEMOTION:
      if (options_.touch && e.motion.which == SDL_TOUCH_MOUSEID) break;
      PointerMove(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y),
                  static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (!options_.touch) break;  // the mouse events SDL makes of the first finger serve
      // SDL gives finger positions as fractions of the window: 0.25 on a window 800 points wide
      // becomes 200, the unit the mouse and the layout use.
      float x = e.tfinger.x * static_cast<float>(width_);
      float y = e.tfinger.y * static_cast<float>(height_);
      int64_t id = static_cast<int64_t>(e.tfinger.fingerId);
      if (e.type == SDL_FINGERDOWN)
        TouchDown(id, x, y, e.tfinger.timestamp);
      else if (e.type == SDL_FINGERMOTION)
        TouchMove(id, x, y);
      else
        TouchUp(id, x, y, e.tfinger.timestamp);
      break;
    }
    default:
      break;
  }
}

// `pausedByFocus_` marks a pause made here. Regaining focus lifts just such a pause, never one the
// game made itself. When losing focus is followed by minimising, the second call finds the app
// already paused and sends no second broadcast.
void WindowedFrontEnd::SetAppPaused(bool paused) {
  if (paused) {
    if (engine_.App().IsPaused()) return;
    pausedByFocus_ = true;
  } else {
    if (!pausedByFocus_) return;
    pausedByFocus_ = false;
  }
  engine_.App().SetPaused(paused);
  engine_.BroadcastAppPause(paused);
}

// Relative mode hides the cursor and reports movement without end at the window's edge. The early
// return lets callers ask for a state without checking the current one.
void WindowedFrontEnd::SetCaptured(bool on) {
  if (captured_ == on) return;
  captured_ = on;
  if (window_) SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

// There is no separate level flag: a level counts as running when both a controller and a main
// camera exist.
bool WindowedFrontEnd::InGameplay() const {
  return engine_.FindFirst<FirstPersonController>() != nullptr && engine_.MainCamera() != nullptr;
}

// The names are tried in order and the first active object that carries a Button gets the click;
// if none does, nothing happens.
void WindowedFrontEnd::ClickNamed(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    engine::SceneObject* o = engine_.FindActiveObject(name);
    auto* b = o ? o->GetComponent<engine::Button>() : nullptr;
    if (!b) continue;
    // The handle is resolved again when the queued call runs, since the button may have been
    // destroyed by then.
    engine_.QueueInput([ref = b->HandleAs<engine::Button>()] {
      if (engine::Button* button = ref.Get()) button->Click();
    });
    return;
  }
}

UiLayout WindowedFrontEnd::CurrentLayout() const {
  // Worked out anew on each call, because the component pointers in a layout are good for one
  // frame only.
  return LayoutUi(engine_, static_cast<float>(width_), static_cast<float>(height_));
}

bool WindowedFrontEnd::ScreenCentreOf(const engine::SceneObject& object, float& x, float& y) const {
  UiLayout layout = CurrentLayout();
  // An object that is inactive or has nothing to draw is not in the layout; x and y then keep
  // their old values.
  for (const UiItem& item : layout.items)
    if (item.object == &object) {
      x = (item.rect.x0 + item.rect.x1) / 2;
      y = (item.rect.y0 + item.rect.y1) / 2;
      return true;
    }
  return false;
}

// The events go through SDL's queue and take the same path as a person's click at the next
// HandleEvents. The motion comes first so that the stored pointer position and the hover match the
// press.
void WindowedFrontEnd::InjectClick(float x, float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_ ? SDL_GetWindowID(static_cast<SDL_Window*>(window_)) : 0;
  e.motion.x = static_cast<int>(x);
  e.motion.y = static_cast<int>(y);
  SDL_PushEvent(&e);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event b{};
    b.type = type;
    b.button.windowID = e.motion.windowID;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    b.button.clicks = 1;
    b.button.x = e.motion.x;
    b.button.y = e.motion.y;
    SDL_PushEvent(&b);
  }
}

bool WindowedFrontEnd::InjectKeyEdge(const std::string& keyName, bool down) {
  SDL_Keycode keycode = SDL_GetKeyFromName(keyName.c_str());
  // An unknown key name pushes nothing, and the caller learns of it from the result.
  if (keycode == SDLK_UNKNOWN) return false;
  SDL_Event k{};
  k.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  k.key.windowID = window_ ? SDL_GetWindowID(static_cast<SDL_Window*>(window_)) : 0;
  k.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  k.key.keysym.sym = keycode;
  k.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
  SDL_PushEvent(&k);
  return true;
}

bool WindowedFrontEnd::InjectKey(const std::string& keyName) {
  // Both edges are handled in one pass over the queue. That is enough for keys that act on the
  // press, but a walking key is up again before UpdateMovement reads it, so walking needs separate
  // InjectKeyEdge calls.
  return InjectKeyEdge(keyName, true) && InjectKeyEdge(keyName, false);
}

void WindowedFrontEnd::InjectFocus(bool gained) {
  SDL_Event w{};
  w.type = SDL_WINDOWEVENT;
  w.window.windowID = window_ ? SDL_GetWindowID(static_cast<SDL_Window*>(window_)) : 0;
  w.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&w);
}

// Walking keys are handled first, on both edges, because they stand for a state that lasts. They
// are recorded even under a full-screen ad; UpdateMovement ignores them there, and a release is
// never missed.
void WindowedFrontEnd::Key(int keycode, bool down, bool repeat) {
  bool adUp = options_.adStage && options_.adStage->FullScreen().has_value();
  switch (keycode) {
    case SDLK_w:
    case SDLK_UP:
      impl_->keyW = down;
      return;
    case SDLK_s:
    case SDLK_DOWN:
      impl_->keyS = down;
      return;
    case SDLK_a:
    case SDLK_LEFT:
      impl_->keyA = down;
      return;
    case SDLK_d:
    case SDLK_RIGHT:
      impl_->keyD = down;
      return;
    default:
      break;
  }
  // The remaining keys act once per press. Without this test, holding F11 would switch the window
  // back and forth with the keyboard's repeat.
  if (!down || repeat) return;
  switch (keycode) {
    case SDLK_F11: {
      SDL_SetWindowFullscreen(static_cast<SDL_Window*>(window_),
                              IsFullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
      return;
    }
    case SDLK_F1:
      debuggerVisible_ = !debuggerVisible_;
      return;
    case SDLK_F2: {
      // The direction is decided here, so that the message shown at once agrees with the change
      // queued for the engine.
      bool offline = engine_.GetNetwork().Override() == engine::NetworkReachability::NotReachable;
      engine_.QueueInput([this, offline] {
        engine_.GetNetwork().SetOverride(
            offline ? std::nullopt : std::optional(engine::NetworkReachability::NotReachable));
      });
      impl_->toast = offline ? "Network: back to the real state (F2)" : "Network: offline (F2)";
      impl_->toastUntil = WallSeconds() + kToastSeconds;
      return;
    }
    case SDLK_F3: {
      bool stopped = engine_.TimeScale() <= 0;
      // Resuming sets the scale to 1, whatever it was before: a game running at 0.5 goes to 0 and
      // then to 1.
      engine_.QueueInput([this, stopped] { engine_.SetTimeScale(stopped ? 1.0f : 0.0f); });
      impl_->toast = stopped ? "Time scale 1 (F3)" : "Time scale 0 (F3)";
      impl_->toastUntil = WallSeconds() + kToastSeconds;
      return;
    }
    default:
      break;
  }
  if (adUp) return;  // a full-screen ad takes all game input
  switch (keycode) {
    case SDLK_ESCAPE:
      // The pointer is freed first, so that the mouse can reach the buttons of the screen that
      // opens.
      SetCaptured(false);
      ClickNamed(options_.pauseButtons);
      return;
    case SDLK_TAB:
      if (!options_.touch && InGameplay()) SetCaptured(!captured_);
      return;
    case SDLK_e:
      ClickNamed({options_.pickButton});
      return;
    case SDLK_f:
      ClickNamed(options_.throwButtons);
      return;
    default:
      return;
  }
}

void WindowedFrontEnd::PointerDown(int button, float x, float y, uint32_t ms) {
  impl_->mouseX = x;
  impl_->mouseY = y;
  // In touch mode the left mouse button plays the part of a finger under its own id, so it uses
  // the same roles as real touches. With the pointer captured it stays an ordinary mouse click.
  if (options_.touch && button == SDL_BUTTON_LEFT && !captured_) {
    impl_->mouseDown = true;
    TouchDown(kMouseTouchId, x, y, ms);
    return;
  }
  if (options_.adStage && options_.adStage->FullScreen()) {
    if (button == SDL_BUTTON_LEFT) {
      // The press is merely remembered here; the ad closes if the release lands on the close
      // button as well.
      impl_->pressedAdClose = OnAdCloseButton(x, y);
      impl_->mouseDown = true;
    }
    return;
  }
  if (button == SDL_BUTTON_RIGHT) {
    ClickNamed(options_.throwButtons);
    return;
  }
  if (button != SDL_BUTTON_LEFT) return;
  impl_->mouseDown = true;
  if (options_.longPressDebugger > 0) {
    // The corner measures 72 reference pixels, which is 36 points at a UI scale of 0.5. A press
    // outside it cancels the timer.
    float corner = 72 * UiScale(static_cast<float>(width_), static_cast<float>(height_));
    impl_->cornerPressAt = x <= corner && y <= corner ? WallSeconds() : -1;
    impl_->cornerTouch = kMouseTouchId;
  }
  if (captured_) {
    // Looking around with the pointer captured: a click picks what the crosshair is on.
    ClickNamed({options_.pickButton});
    return;
  }
  UiLayout layout = CurrentLayout();
  bool blocked = false;
  // Without a button, `blocked` still tells whether a panel or a disabled button took the press. A
  // click on the free view is needed to capture the pointer.
  if (engine::Button* b = ButtonAt(layout, x, y, &blocked)) {
    impl_->pressed = b->HandleAs<engine::Button>();
    return;
  }
  if (blocked || !InGameplay()) return;
  SetCaptured(true);
}

void WindowedFrontEnd::PointerUp(int button, float x, float y, uint32_t ms) {
  impl_->mouseX = x;
  impl_->mouseY = y;
  if (button != SDL_BUTTON_LEFT) return;
  impl_->mouseDown = false;
  impl_->cornerPressAt = -1;
  // Decided by the touch that exists, not by the current mode, so that a press which began as a
  // touch also ends as one.
  if (impl_->FindTouch(kMouseTouchId)) {
    TouchUp(kMouseTouchId, x, y, ms);
    return;
  }
  if (impl_->pressedAdClose) {
    impl_->pressedAdClose = false;
    CloseAdIfOnButton(x, y);
    return;
  }
  // Copied and cleared first: ButtonHeld must stop reporting the button whether or not the release
  // turns into a click.
  engine::Ref<engine::Button> pressed = impl_->pressed;
  impl_->pressed.Reset();
  ReleaseButton(pressed, x, y);
}

void WindowedFrontEnd::PointerMove(float x, float y, float dx, float dy) {
  ControlInput& in = FirstPersonController::Input();
  if (options_.adStage && options_.adStage->FullScreen()) return;
  // In relative mode the position means nothing, so just the movement is used. It is added up,
  // because several motion events can arrive within one frame.
  if (captured_) {
    in.lookX += dx;
    in.lookY += dy;
    return;
  }
  impl_->mouseX = x;
  impl_->mouseY = y;
  if (impl_->FindTouch(kMouseTouchId)) TouchMove(kMouseTouchId, x, y);
}

bool WindowedFrontEnd::OnAdCloseButton(float x, float y) const {
  // The same scale and layout call as in DrawAds, so the area that reacts is the one that is
  // drawn.
  float s = UiScale(static_cast<float>(width_), static_cast<float>(height_));
  auto l = LayoutFullScreenAd(static_cast<float>(width_), static_cast<float>(height_), s);
  return l.closeButton.Contains(x, y);
}

void WindowedFrontEnd::CloseAdIfOnButton(float x, float y) {
  services::AdStage* stage = options_.adStage;
  if (!stage || !stage->FullScreen() || !OnAdCloseButton(x, y)) return;
  // The ad's id and the outcome are fixed at the moment of the release. When the queued call runs,
  // a different ad that has opened meanwhile has another id and is left alone.
  uint64_t id = stage->FullScreen()->id;
  AdCloseAction action =
      CloseActionFor(*stage->FullScreen(), engine_.RealTime() - impl_->adShownAt);
  engine_.QueueInput([stage, id, action] {
    if (!stage->FullScreen() || stage->FullScreen()->id != id) return;  // closed meanwhile
    if (action == AdCloseAction::EarnRewardAndClose)
      stage->EarnRewardAndClose();
    else
      stage->Close();
  });
}

void WindowedFrontEnd::ReleaseButton(const engine::Ref<engine::Button>& pressed, float x, float y) {
  if (!pressed) return;
  UiLayout layout = CurrentLayout();
  // ButtonAt yields just the topmost interactable button, so a button that was covered or disabled
  // during the press gets no click either.
  if (ButtonAt(layout, x, y) != pressed.Get()) return;  // released elsewhere: no click
  engine_.QueueInput([pressed] {
    if (engine::Button* b = pressed.Get()) b->Click();
  });
}

// Gives the finger one role, tried in this order: ad, button or panel, joystick, look area, rest
// of the view. A touch that lands on a plain panel keeps the role None.
void WindowedFrontEnd::TouchDown(int64_t id, float x, float y, uint32_t ms) {
  using Role = Impl::TouchRole;
  if (impl_->FindTouch(id)) TouchUp(id, x, y, ms);  // a lost release: end the old one first
  Impl::Touch t;
  t.id = id;
  t.startX = t.x = x;
  t.startY = t.y = y;
  t.downMs = ms;
  t.downFrame = stats_.frames;
  if (options_.longPressDebugger > 0) {
    float corner = 72 * UiScale(static_cast<float>(width_), static_cast<float>(height_));
    if (x <= corner && y <= corner) {
      impl_->cornerPressAt = WallSeconds();
      impl_->cornerTouch = id;
    }
  }
  UiLayout layout = CurrentLayout();
  bool blocked = false;
  if (options_.adStage && options_.adStage->FullScreen()) {
    // A full-screen ad takes every touch; only its close button does something.
    if (OnAdCloseButton(x, y)) t.role = Role::AdClose;
  } else if (engine::Button* b = ButtonAt(layout, x, y, &blocked)) {
    t.role = Role::Button;
    t.button = b->HandleAs<engine::Button>();
  } else if (!blocked && InGameplay()) {
    float cx = 0, cy = 0, r = 0;
    TouchJoystick(cx, cy, r);
    bool joystickFree = !impl_->joystickActive;
    // The grab area is larger than the drawn circle: a radius of 90 takes touches up to 126 away.
    // One finger at a time can hold the stick; a second one nearby falls through to the other
    // roles.
    if (joystickFree && std::hypot(x - cx, y - cy) <= r * 1.4f) {
      t.role = Role::Joystick;
      impl_->joystickActive = impl_->joystickTouched = true;
      SetJoystick(x, y);
    } else if (x > static_cast<float>(width_) * 0.55f) {  // the look pad drawn on the right
      t.role = Role::Look;
    } else {
      t.role = Role::View;
    }
  }
  // Touches without a role are stored too, so that moving or lifting them still cancels the corner
  // press.
  impl_->touches.push_back(t);
}

void WindowedFrontEnd::TouchMove(int64_t id, float x, float y) {
  Impl::Touch* t = impl_->FindTouch(id);
  // An unknown id is ignored, for example a finger still on the glass after ReleaseHeldInput has
  // emptied the list.
  if (!t) return;
  float dx = x - t->x, dy = y - t->y;
  t->x = x;
  t->y = y;
  float s = UiScale(static_cast<float>(width_), static_cast<float>(height_));
  // Measured from where the finger came down and never taken back, so a stroke that returns to its
  // start is still no tap.
  if (std::hypot(x - t->startX, y - t->startY) > kTapSlop * s) t->moved = true;
  if (id == impl_->cornerTouch && t->moved) impl_->cornerPressAt = -1;
  bool adUp = options_.adStage && options_.adStage->FullScreen();
  if (t->role == Impl::TouchRole::Look && !adUp) {
    // Measured in the UI's reference pixels: one stroke across the pad turns the view as far
    // on a small phone as on a large window.
    ControlInput& in = FirstPersonController::Input();
    // At scale 0.5 a stroke of 100 points adds 200. UiScale never returns less than 0.01, so the
    // division holds for any window size.
    in.lookX += dx / s;
    in.lookY += dy / s;
  } else if (t->role == Impl::TouchRole::Joystick) {
    SetJoystick(x, y);
  }
}

void WindowedFrontEnd::TouchUp(int64_t id, float x, float y, uint32_t ms) {
  using Role = Impl::TouchRole;
  Impl::Touch* found = impl_->FindTouch(id);
  if (!found) return;
  // A copy is taken because `found` points into the list that the next line shortens.
  Impl::Touch t = *found;
  std::erase_if(impl_->touches, [id](const Impl::Touch& other) { return other.id == id; });
  if (id == impl_->cornerTouch) impl_->cornerPressAt = -1;
  switch (t.role) {
    case Role::AdClose:
      CloseAdIfOnButton(x, y);
      break;
    case Role::Button:
      ReleaseButton(t.button, x, y);
      break;
    case Role::Joystick:
      // The stick's last direction is kept for now; UpdateMovement uses it once more if the press
      // was new in this frame, and then clears it.
      impl_->joystickActive = false;
      break;
    case Role::Look:
    case Role::View: {
      // A still touch released within the tap time, or in the next frame after its press: on a
      // slow device the release waits for a long frame and would otherwise never be a tap.
      bool quick = ms - t.downMs <= kTapMs || stats_.frames - t.downFrame <= 1;
      // A release 500 ms after the press still counts when the frame count went from 41 to 42 in
      // between. A finger that moved is never a tap, however quick.
      bool shortTap = !t.moved && quick;
      // An ad that opened while the finger was down suppresses the tap.
      if (shortTap && !(options_.adStage && options_.adStage->FullScreen())) TapView(x, y);
      break;
    }
    case Role::None:
      break;
  }
}

void WindowedFrontEnd::SetJoystick(float x, float y) {
  float cx = 0, cy = 0, r = 0;
  TouchJoystick(cx, cy, r);
  float jx = (x - cx) / r, jy = (cy - y) / r;
  float len = std::hypot(jx, jy);
  // The length is limited, not each axis, so a diagonal is no faster than a straight push: (1, 1)
  // becomes about (0.71, 0.71). Inside the circle the push stays proportional.
  if (len > 1) {
    jx /= len;
    jy /= len;
  }
  impl_->joyX = jx;
  impl_->joyY = jy;
}

void WindowedFrontEnd::ReleaseHeldInput() {
  // Releases that happen while the window is away never arrive: nothing stays held.
  impl_->keyW = impl_->keyA = impl_->keyS = impl_->keyD = false;
  // With the list empty, later moves and releases of these fingers find no entry and do nothing.
  impl_->touches.clear();
  impl_->joystickActive = impl_->joystickTouched = false;
  impl_->joyX = impl_->joyY = 0;
  impl_->cornerPressAt = -1;
}

bool WindowedFrontEnd::ButtonHeld(const engine::Button& b) const {
  // True as long as the press lasts, even when the pointer has slid off the button; whether it
  // becomes a click is decided at the release.
  if (impl_->pressed.Get() == &b && impl_->mouseDown) return true;
  for (const Impl::Touch& t : impl_->touches)
    if (t.role == Impl::TouchRole::Button && t.button.Get() == &b) return true;
  return false;
}

void WindowedFrontEnd::InjectTouch(TouchPhase phase, int64_t finger, float x, float y) {
  SDL_Event e{};
  e.type = phase == TouchPhase::Down   ? SDL_FINGERDOWN
           : phase == TouchPhase::Move ? SDL_FINGERMOTION
                                       : SDL_FINGERUP;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = finger;
  // The reverse of the scaling in HandleEvent, so x and y are window points here. Outside touch
  // mode HandleEvent drops finger events and the call has no effect.
  e.tfinger.x = width_ > 0 ? x / static_cast<float>(width_) : 0;
  e.tfinger.y = height_ > 0 ? y / static_cast<float>(height_) : 0;
  e.tfinger.pressure = phase == TouchPhase::Up ? 0 : 1;
  e.tfinger.windowID = window_ ? SDL_GetWindowID(static_cast<SDL_Window*>(window_)) : 0;
  // SDL_PushEvent stamps the event with the current time, which TouchUp needs to tell a tap from a
  // long press.
  SDL_PushEvent(&e);
}

void WindowedFrontEnd::TouchJoystick(float& cx, float& cy, float& r) const {
  // Hit test, steering and drawing take the circle from here, so the stick reacts where it is
  // seen.
  JoystickCircle j = TouchJoystickCircle(static_cast<float>(width_), static_cast<float>(height_));
  cx = j.cx;
  cy = j.cy;
  r = j.r;
}

void WindowedFrontEnd::TapView(float x, float y) {
  // A tap on the view turns it to what is under the finger; when that is a prop, the pick
  // button is pressed once the player's aim has found it (the same button a person taps).
  engine::Camera* cam = engine_.MainCamera();
  if (!cam || width_ <= 0 || height_ <= 0) return;
  // Viewport coordinates run from 0 to 1 with y upwards, hence the flip: a tap on the top edge, y
  // = 0, becomes 1.
  engine::Ray ray = cam->ViewportPointToRay(
      {x / static_cast<float>(width_), 1.0f - y / static_cast<float>(height_), 0});
  physics::RaycastHit hit;
  constexpr int kAllButIgnoreRaycast = ~(1 << 2);
  if (!physics::Raycast(engine_, ray, kTapReach, kAllButIgnoreRaycast, hit) || !hit.object) return;
  engine::Vec3 dir = hit.point - cam->Object().Position();
  // A hit at the camera's own position gives no direction to look along.
  if (dir.Length() < 1e-4f) return;
  engine_.QueueInput([ref = cam->HandleAs<engine::Camera>(), dir] {
    if (engine::Camera* c = ref.Get()) c->Object().SetRotation(engine::Quat::LookRotation(dir));
  });
  // Started for whatever the ray hit, prop or not. The click has an effect just when an active
  // object with the pick button's name exists by then.
  impl_->pickAfterTap = 3;
}

void WindowedFrontEnd::UpdateMovement() {
  ControlInput& in = FirstPersonController::Input();
  bool adUp = options_.adStage && options_.adStage->FullScreen();
  in.enabled = true;
  if (adUp) {
    // Look movement gathered from this frame's events is thrown away as well, or the view would
    // jump behind the ad. The pointer is released so that the close button can be reached.
    in.moveRight = in.moveForward = in.lookX = in.lookY = 0;
    SetCaptured(false);
    return;
  }
  // Opposite keys cancel out: A and D together give 0.
  float right = (impl_->keyD ? 1.0f : 0.0f) - (impl_->keyA ? 1.0f : 0.0f);
  float forward = (impl_->keyW ? 1.0f : 0.0f) - (impl_->keyS ? 1.0f : 0.0f);
  if (impl_->joystickActive || impl_->joystickTouched) {
    right += impl_->joyX;
    forward += impl_->joyY;
  }
  // Cleared after it has been used above, and the direction is reset just once the finger is up.
  // In the other order a press and release within one frame would not move the player.
  impl_->joystickTouched = false;
  if (!impl_->joystickActive) impl_->joyX = impl_->joyY = 0;
  // Keys and stick add up, so W with the stick half forward gives 1.5, which is cut to 1.
  in.moveRight = std::clamp(right, -1.0f, 1.0f);
  in.moveForward = std::clamp(forward, -1.0f, 1.0f);
  if (captured_ && !InGameplay()) SetCaptured(false);  // left the level
}

// ------------------------------------------------------------------ drawing

float SceneScale(int drawableWidth, int pointWidth, double maxPixelRatio) {
  // A limit of 0 or less turns the reduction off. With 2400 drawable pixels on 800 points the
  // density is 3, so a limit of 1.5 gives a scale of 0.5.
  if (maxPixelRatio <= 0 || drawableWidth <= 0 || pointWidth <= 0) return 1;
  double density = static_cast<double>(drawableWidth) / pointWidth;
  return density > maxPixelRatio ? static_cast<float>(maxPixelRatio / density) : 1.0f;
}

void WindowedFrontEnd::Render(engine::Engine& engine) {
  if (!window_) return;
  auto* win = static_cast<SDL_Window*>(window_);
  // Read on each frame, so resizing needs no event of its own. Input handling uses these values
  // until the next Render.
  SDL_GetWindowSize(win, &width_, &height_);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(win, &dw, &dh);
  if (options_.drawFrame && !options_.drawFrame()) {
    // The ad's clock must start even when the frame is not drawn, since its countdown and reward
    // depend on it.
    NoteFullScreenAd();
    return;
  }
  UiLayout layout = CurrentLayout();
  if (CoversWindow(layout, static_cast<float>(width_), static_cast<float>(height_))) {
    // A full-screen panel (the menu's screens, the level-complete panel) hides the 3D view:
    // only clear behind it.
    glViewport(0, 0, dw, dh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without this the figures of the last drawn scene would remain.
    stats_.meshes = stats_.outlines = stats_.drawCalls = 0;
  } else {
    // The scene is drawn in drawable pixels, while the UI and the input work in window points; on
    // a high-density screen the two differ.
    impl_->scene->Draw(engine, dw, dh, engine.RealTime(),
                       SceneScale(dw, width_, options_.sceneMaxPixelRatio));
    const SceneStats& ss = impl_->scene->Stats();
    stats_.meshes = ss.meshes;
    stats_.outlines = ss.outlines;
    stats_.drawCalls = ss.drawCalls;
  }

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  // The UI goes to ImGui's background list, ads and overlays to the foreground list. Within a list
  // later shapes lie on top, so the debug overlays cover the ads.
  DrawUi(layout);
  DrawAds();
  DrawOverlays();
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  rendered_ = true;
}

namespace {

// Word-wrapped, aligned text inside a rectangle, vertically centred.
void DrawTextBox(ImDrawList* dl, ImFont* font, float size, const ScreenRect& r,
                 const std::string& text, ImU32 color, int align, bool shadow) {
  if (text.empty() || !font) return;
  float maxW = std::max(1.0f, r.Width());
  std::vector<std::string> lines;
  size_t start = 0;
  // With <= a text that ends in a line break still gets its last, empty line: "a\n" makes two
  // lines.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    const char* b = para.c_str();
    const char* end = b + para.size();
    // An empty paragraph would add nothing in the loop below, so the blank line is kept here.
    if (b == end) lines.emplace_back();
    while (b < end) {
      const char* wrap = font->CalcWordWrapPositionA(size / font->FontSize, b, end, maxW);
      // When the box is narrower than a single character the wrap point does not advance; taking
      // one byte makes sure that the loop ends.
      if (wrap == b) wrap = b + 1;
      lines.emplace_back(b, wrap);
      b = wrap;
      while (b < end && (*b == ' ')) ++b;
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  float lineH = size * 1.15f;
  // Three lines of size 20 are 69 high, so in a box 100 high they start 15.5 below its top. Text
  // taller than the box sticks out equally at both ends.
  float y = r.y0 + (r.Height() - lineH * lines.size()) / 2;
  for (const std::string& line : lines) {
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, line.c_str());
    // 0 aligns left, 2 right, and any other value centres.
    float x = align == 0 ? r.x0 : align == 2 ? r.x1 - ts.x : r.x0 + (r.Width() - ts.x) / 2;
    if (shadow)
      dl->AddText(font, size, ImVec2(x + 1.5f, y + 1.5f), IM_COL32(0, 0, 0, 140), line.c_str());
    dl->AddText(font, size, ImVec2(x, y), color, line.c_str());
    y += lineH;
  }
}

}  // namespace

void WindowedFrontEnd::DrawUi(const UiLayout& layout) {
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  float s = layout.scale;
  bool adUp = options_.adStage && options_.adStage->FullScreen();
  engine::Button* hovered = nullptr;
  // No button lights up while the pointer is captured or an ad lies over the UI, because it could
  // not be clicked then.
  if (!captured_ && !adUp) hovered = ButtonAt(layout, impl_->mouseX, impl_->mouseY);

  bool gameplay = InGameplay();
  // Crosshair under the HUD.
  if (gameplay) {
    ImVec2 c(width_ / 2.0f, height_ / 2.0f);
    float a = 9 * s, g = 3 * s;
    // Drawn twice, a wide dark stroke below a narrow white one, so that the cross shows on light
    // and dark ground. The arms run from 3 to 9 reference pixels and leave the centre open.
    for (auto [col, t] :
         {std::pair{IM_COL32(0, 0, 0, 150), 4.0f * s}, {IM_COL32(255, 255, 255, 230), 2.0f * s}}) {
      dl->AddLine(ImVec2(c.x - a, c.y), ImVec2(c.x - g, c.y), col, t);
      dl->AddLine(ImVec2(c.x + g, c.y), ImVec2(c.x + a, c.y), col, t);
      dl->AddLine(ImVec2(c.x, c.y - a), ImVec2(c.x, c.y - g), col, t);
      dl->AddLine(ImVec2(c.x, c.y + g), ImVec2(c.x, c.y + a), col, t);
    }
  }
  if (gameplay && options_.touch) {
    float cx = 0, cy = 0, r = 0;
    TouchJoystick(cx, cy, r);
    dl->AddCircleFilled(ImVec2(cx, cy), r, IM_COL32(255, 255, 255, 40), 48);
    dl->AddCircle(ImVec2(cx, cy), r, IM_COL32(255, 255, 255, 120), 48, 2 * s);
    // The knob travels 0.6 of the radius and is 0.4 of it in size, so at full push it just touches
    // the rim.
    dl->AddCircleFilled(ImVec2(cx + impl_->joyX * r * 0.6f, cy - impl_->joyY * r * 0.6f), r * 0.4f,
                        IM_COL32(255, 255, 255, 120), 32);
    // The left edge matches the 0.55 in TouchDown. That test looks at x alone, so dragging above
    // the frame turns the view too.
    ScreenRect pad{width_ * 0.55f, height_ * 0.35f, width_ - 30 * s, height_ - 30 * s};
    dl->AddRect(ImVec2(pad.x0, pad.y0), ImVec2(pad.x1, pad.y1), IM_COL32(255, 255, 255, 50), 16 * s,
                0, 2 * s);
    DrawTextBox(dl, impl_->Font(16 * s), 16 * s, {pad.x0, pad.y1 - 40 * s, pad.x1, pad.y1},
                "drag to look", IM_COL32(255, 255, 255, 90), 1, false);
  }

  for (const UiItem& item : layout.items) {
    const ScreenRect& r = item.rect;
    float s = item.scale;  // a phone-sized HUD may be drawn larger than the window's scale
    ImVec2 p0(r.x0, r.y0), p1(r.x1, r.y1);
    // At most a quarter of the shorter side, so a bar 12 high gets corners of 3 and keeps its
    // shape.
    float rounding = std::min(8 * s, std::min(r.Width(), r.Height()) / 4);
    if (r.x0 <= 0.5f && r.y0 <= 0.5f && r.x1 >= width_ - 0.5f && r.y1 >= height_ - 0.5f)
      rounding = 0;  // a full-screen panel is square to the window's edges
    if (item.button) {
      engine::Button& b = *item.button;
      engine::Color c = b.color;
      bool isPressed = ButtonHeld(b);
      if (!b.interactable)
        c = {c.r * 0.6f + 0.2f, c.g * 0.6f + 0.2f, c.b * 0.6f + 0.2f, c.a * 0.6f};
      else if (isPressed)
        c = Shade(c, 0.7f);
      else if (hovered == &b)
        c = Shade(c, 1.25f);
      // The dark rectangle below the button shows as a lower edge. Without the offset it is
      // hidden, which makes the button look pushed in.
      float lift = isPressed ? 0 : 3 * s;
      dl->AddRectFilled(ImVec2(p0.x, p0.y + lift), ImVec2(p1.x, p1.y + lift), IM_COL32(0, 0, 0, 90),
                        rounding);
      dl->AddRectFilled(p0, p1, Col(c), rounding);
      dl->AddRect(p0, p1, Col(Shade(c, 1.4f), 0.8f), rounding, 0, std::max(1.0f, 1.5f * s));
      if (item.image && item.image->filled)  // a button that is also a bar
        dl->AddRectFilled(p0, ImVec2(r.x0 + r.Width() * item.image->fillAmount, p1.y),
                          Col(item.image->color), rounding);
      if (!b.label.empty()) {
        // The label takes at most half the button's height: a button 40 high at scale 1 gets size
        // 20, not 26.
        float size = std::min(26 * s, r.Height() * 0.5f);
        DrawTextBox(dl, impl_->Font(size), size, r, b.label, IM_COL32(255, 255, 255, 255), 1, true);
      }
    } else if (item.image) {
      const engine::Image& img = *item.image;
      if (img.filled) {
        float w = r.Width() * std::clamp(img.fillAmount, 0.0f, 1.0f);
        // A bar shorter than half a point is left out, so an empty one shows no sliver.
        if (w > 0.5f) dl->AddRectFilled(p0, ImVec2(r.x0 + w, p1.y), Col(img.color), rounding);
      } else if (img.color.a > 0.001f) {
        dl->AddRectFilled(p0, p1, Col(img.color), rounding);
      }
    }
    // Not part of the chain above: an object that has an image or a button as well gets its text
    // on top of it.
    if (item.text) {
      const engine::Text& t = *item.text;
      // The floor keeps text from vanishing on a very small window.
      float size = std::max(6.0f, t.fontSize * s);
      DrawTextBox(dl, impl_->Font(size), size, r, t.text, Col(t.color), t.align, true);
    }
  }
}

void WindowedFrontEnd::NoteFullScreenAd() {
  const services::AdStage* stage = options_.adStage;
  if (!stage || !stage->FullScreen()) {
    impl_->adId = 0;
    return;
  }
  // Seeing the same ad again keeps its start time, so this may be called on each frame. Id 0
  // stands for no ad, and going through it restarts the clock when an ad comes back under the same
  // id.
  if (impl_->adId != stage->FullScreen()->id) {
    impl_->adId = stage->FullScreen()->id;
    impl_->adShownAt = engine_.RealTime();
  }
}

void WindowedFrontEnd::DrawAds() {
  services::AdStage* stage = options_.adStage;
  if (!stage) return;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  float W = static_cast<float>(width_), H = static_cast<float>(height_);
  float s = UiScale(W, H);
  auto netColor = [](const std::string& network) {
    return network == "max" ? engine::Color{0.10f, 0.35f, 0.80f, 1}
                            : engine::Color{0.13f, 0.55f, 0.27f, 1};
  };
  for (const services::StageBanner& b : stage->Banners()) {
    ScreenRect r = BannerRect(b, W, H, s);
    engine::Color c = netColor(b.network);
    dl->AddRectFilledMultiColor(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), Col(Shade(c, 1.3f)), Col(c),
                                Col(Shade(c, 0.7f)), Col(Shade(c, 0.9f)));
    dl->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), IM_COL32(255, 255, 255, 160), 0, 0,
                std::max(1.0f, s));
    // Height alone tells the two banner kinds apart: anything above 100 is labelled and laid out
    // as the box format.
    bool box = b.height > 100;
    std::string title =
        "Test Ad  " + NetworkDisplayName(b.network) + (box ? "  MREC 300x250" : "  banner");
    float size = (box ? 22 : 15) * s;
    ScreenRect top{r.x0 + 4 * s, r.y0, r.x1 - 4 * s, r.y0 + r.Height() * (box ? 0.6f : 0.62f)};
    DrawTextBox(dl, impl_->Font(size), size, top, title, IM_COL32(255, 255, 255, 255), 1, true);
    ScreenRect bottom{r.x0 + 4 * s, top.y1 - 4 * s, r.x1 - 4 * s, r.y1};
    DrawTextBox(dl, impl_->Font(11 * s), 11 * s, bottom,
                b.nonPersonalized ? b.unitId + "  (non-personalised)" : b.unitId,
                IM_COL32(255, 255, 255, 190), 1, false);
  }

  // Must run before the time is read below; on an ad's first frame the start time would otherwise
  // still belong to the ad before it.
  NoteFullScreenAd();
  const auto& full = stage->FullScreen();
  if (!full) return;
  double shownFor = engine_.RealTime() - impl_->adShownAt;
  auto l = LayoutFullScreenAd(W, H, s);
  // Drawn after the banners, so that the dark sheet covers them too.
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), IM_COL32(8, 10, 16, 235));
  engine::Color c = netColor(full->network);
  const ScreenRect& p = l.panel;
  dl->AddRectFilledMultiColor(ImVec2(p.x0, p.y0), ImVec2(p.x1, p.y1), Col(Shade(c, 1.2f)),
                              Col(Shade(c, 0.8f)), Col(Shade(c, 0.5f)), Col(Shade(c, 0.7f)));
  static const char* kFormatNames[] = {
      "Banner", "MREC", "Interstitial", "Rewarded video", "Rewarded interstitial", "App open"};
  // The names are looked up by the format's number and must keep the order of that enum. A value
  // outside the table shows as "Ad".
  int fi = static_cast<int>(full->format);
  std::string format = fi >= 0 && fi < 6 ? kFormatNames[fi] : "Ad";
  DrawTextBox(dl, impl_->Font(56 * s), 56 * s,
              {p.x0, p.y0 + p.Height() * 0.15f, p.x1, p.y0 + p.Height() * 0.4f},
              NetworkDisplayName(full->network), IM_COL32(255, 255, 255, 255), 1, true);
  DrawTextBox(dl, impl_->Font(34 * s), 34 * s,
              {p.x0, p.y0 + p.Height() * 0.4f, p.x1, p.y0 + p.Height() * 0.55f},
              "Test Ad: " + format, IM_COL32(255, 255, 255, 230), 1, true);
  DrawTextBox(dl, impl_->Font(16 * s), 16 * s,
              {p.x0, p.y0 + p.Height() * 0.55f, p.x1, p.y0 + p.Height() * 0.63f},
              full->nonPersonalized ? full->unitId + "  (non-personalised)" : full->unitId,
              IM_COL32(255, 255, 255, 170), 1, false);
  double left = AdSecondsLeft(*full, shownFor);
  std::string countdown;
  // Seconds are rounded up, so 4.2 reads as 5 and the display does not reach 0 while time is left.
  if (full->rewarded)
    countdown = full->rewardGranted || left <= 0
                    ? "Reward earned: close to continue"
                    : "Reward in " + std::to_string(static_cast<int>(std::ceil(left))) +
                          " s (closing now forfeits it)";
  else
    countdown = left > 0 ? "Ad ends in " + std::to_string(static_cast<int>(std::ceil(left))) + " s"
                         : "Close the ad to continue";
  DrawTextBox(dl, impl_->Font(26 * s), 26 * s,
              {p.x0, p.y0 + p.Height() * 0.7f, p.x1, p.y0 + p.Height() * 0.82f}, countdown,
              IM_COL32(255, 240, 170, 255), 1, true);
  // Progress of the countdown along the panel's bottom edge.
  double need = full->durationSeconds > 0 ? full->durationSeconds : kDefaultRewardSeconds;
  float frac = static_cast<float>(std::clamp(shownFor / need, 0.0, 1.0));
  dl->AddRectFilled(ImVec2(p.x0, p.y1 - 8 * s), ImVec2(p.x0 + p.Width() * frac, p.y1),
                    IM_COL32(255, 240, 170, 220));

  const ScreenRect& cb = l.closeButton;
  // The button is drawn round, but its whole square reacts, as it does in OnAdCloseButton.
  bool hover = cb.Contains(impl_->mouseX, impl_->mouseY);
  ImVec2 cc((cb.x0 + cb.x1) / 2, (cb.y0 + cb.y1) / 2);
  float cr = cb.Width() / 2;
  dl->AddCircleFilled(cc, cr, hover ? IM_COL32(255, 255, 255, 255) : IM_COL32(235, 235, 235, 230),
                      32);
  float k = cr * 0.4f;
  dl->AddLine(ImVec2(cc.x - k, cc.y - k), ImVec2(cc.x + k, cc.y + k), IM_COL32(30, 30, 30, 255),
              4 * s);
  dl->AddLine(ImVec2(cc.x - k, cc.y + k), ImVec2(cc.x + k, cc.y - k), IM_COL32(30, 30, 30, 255),
              4 * s);
}

void WindowedFrontEnd::DrawOverlays() {
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  float s = UiScale(static_cast<float>(width_), static_cast<float>(height_));
  if (debuggerVisible_) {
    // The text is fetched anew on each frame, so the panel follows the state while it is open.
    std::string text = debugText_ ? debugText_() : "mediation debugger: no text provider";
    text += "\n\nnetwork " +
            std::string(engine::ReachabilityName(engine_.GetNetwork().Reachability())) +
            (engine_.GetNetwork().Override() ? " (override)" : "") + ", time scale " +
            std::to_string(engine_.TimeScale()).substr(0, 4) + ", " + stats_.glRenderer;
    float size = 15 * s;
    ImFont* font = impl_->Font(size);
    // Measured without wrapping; the box adds 12 reference pixels on each side, hence the 24
    // below.
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
    ImVec2 p(12 * s, 12 * s);
    dl->AddRectFilled(p, ImVec2(p.x + ts.x + 24 * s, p.y + ts.y + 24 * s), IM_COL32(0, 0, 0, 200),
                      6 * s);
    dl->AddText(font, size, ImVec2(p.x + 12 * s, p.y + 12 * s), IM_COL32(180, 255, 180, 255),
                text.c_str());
  }
  // Timed by the wall clock, so the message also disappears while the game's time scale is 0.
  // Expired text stays stored but is not drawn.
  if (!impl_->toast.empty() && WallSeconds() < impl_->toastUntil) {
    float size = 18 * s;
    ImFont* font = impl_->Font(size);
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0, impl_->toast.c_str());
    // The box is the text's height plus 16, so starting 30 above it leaves a gap of 14 reference
    // pixels to the window's bottom edge.
    ImVec2 p(12 * s, height_ - ts.y - 30 * s);
    dl->AddRectFilled(p, ImVec2(p.x + ts.x + 20 * s, p.y + ts.y + 16 * s), IM_COL32(0, 0, 0, 190),
                      6 * s);
    dl->AddText(font, size, ImVec2(p.x + 10 * s, p.y + 8 * s), IM_COL32(255, 255, 255, 255),
                impl_->toast.c_str());
  }
}

// Opens the window, runs until the game or the person quits, and closes it again. The result
// serves as an exit code: 1 when the window cannot be opened, otherwise what Run returns.
int RunWindowed(engine::Engine& engine, const WindowOptions& options,
                std::function<void(double realDelta)> beforeFrame,
                std::function<std::string()> debugText) {
  WindowedFrontEnd frontEnd(engine, options);
  std::string error;
  if (!frontEnd.Open(&error)) {
    std::fprintf(stderr, "needlehunt: %s\n", error.c_str());
    return 1;
  }
  frontEnd.SetDebugTextProvider(std::move(debugText));
  int code = frontEnd.Run(beforeFrame);
  // The destructor calls Close once more; by then the pointers and flags are cleared and nothing
  // is released again.
  frontEnd.Close();
  return code;
}

}  // namespace render
