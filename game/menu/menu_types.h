// Registration of the menu's components (loading screen, scrolling pages, thumbnails).
#pragma once

// Registers the menu's components and their fields with the component registry.
void RegisterMenuTypes();
