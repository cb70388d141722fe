// The program's own Spanish words for the system errors it meets, so that a reason on
// standard error reads in Spanish like every other message, whatever the locale; the
// system's text (strerror) only for an error it has no words for.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

inline std::string error_text(int error) {
  switch (error) {
    case ENOENT:
      return "no existe el archivo";
    case EACCES:
    case EPERM:
      return "permiso denegado";
    case EISDIR:
      return "es un directorio";
    case ENOTDIR:
      return "una parte de la ruta no es un directorio";
    case EROFS:
      return "sistema de archivos de solo lectura";
    case ENOSPC:
      return "no queda espacio en el dispositivo";
    case EDQUOT:
      return "cuota de disco excedida";
    case EFBIG:
      return "archivo demasiado grande";
    case EIO:
      return "error de entrada/salida";
    case ENAMETOOLONG:
      return "nombre de archivo demasiado largo";
    case ELOOP:
      return "demasiados enlaces simbolicos";
    case EINVAL:
      return "argumento no valido";
    case EEXIST:
      return "el archivo ya existe";
    case EMFILE:
    case ENFILE:
      return "demasiados archivos abiertos";
    case ENOMEM:
      return "memoria insuficiente";
    case EBUSY:
      return "dispositivo o recurso ocupado";
    case ETXTBSY:
      return "archivo de texto ocupado";
    case EXDEV:
      return "enlace entre sistemas de archivos distintos";
    case ENXIO:
      return "no existe el dispositivo o la direccion";
    case EAGAIN:
      return "recurso no disponible por ahora";
    case EPIPE:
      return "tuberia rota";
    case EINTR:
      return "llamada interrumpida";
    case EOVERFLOW:
      return "valor demasiado grande para su tipo";
    default:
      return std::string("error del sistema (") + std::strerror(error) + ")";
  }
}

}  // namespace platform
