// placeholder so the library has a translation unit; removed once the subsystem has code
