#pragma once

#include <QString>

// Which scene renderer draws the window. Where OpenGL itself is drawn by the CPU (an X server
// with no direct rendering: Xvfb, VNC and remote desktops, ssh -X, virtual machines without a
// render node), Qt Quick's own software renderer is the cheaper one by far: it repaints only
// what changed instead of the whole window each frame, and it does not load the GL driver
// (~130 ms and ~60 MB for a context). Anywhere else OpenGL stays.
namespace scenebackend {

// What the choice is made from, read from the machine (or set by a test).
struct Machine {
    QString platform;            // the Qt platform plugin's name
    bool backendForced = false;  // the user named a scene backend (QT_QUICK_BACKEND, QSG_RHI_BACKEND)
    bool serverHasDri = false;   // the X server offers DRI3 or DRI2
    bool hasRenderNode = false;  // /dev/dri/renderD*
    bool hasNvidia = false;      // the proprietary driver's device, whose GLX needs no DRI
};

bool prefersSoftware(const Machine &machine);

// Reads the machine (needs the application object) and, where the software renderer is
// preferred, selects it for every window made from now on (and sizes the global thread pool
// for its painting). Returns whether it did.
bool chooseForThisMachine();

} // namespace scenebackend
