// placeholder so the library has a source; replaced as the subsystem grows
