# Applies ZQR_SANITIZE (a comma-separated list for -fsanitize=) to every target.
if(ZQR_SANITIZE)
  add_compile_options(-fsanitize=${ZQR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZQR_SANITIZE})
endif()
