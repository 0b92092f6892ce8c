/*
 * Defines four constant records with the Spanish wording of the station page: the main page and
 * its setup steps, the background service, the pinned local model and the management of several
 * Cámaras. No logic runs here; a text reaches a reader through the field it fills, and its
 * position in the brace list alone decides which field that is. The record types come from the
 * included header. In C++ a namespace-scope const has internal linkage unless an earlier
 * declaration makes it extern, so sharing these records by name depends on such a declaration
 * being seen first. A field added or moved in a type needs the same edit here.
 */
#include "desktop/station_page/station_page_copy.hpp"

// Station page texts in one language, in the order of the records' fields.

namespace tarno::desktop::station_copy {

// Adjacent literals without a comma between them join into one text, so a comma ends an entry, not
// a source line. The first five literals give four entries, because the third and fourth together
// define an Estación. Without the comma after "Estaciones", that definition would be glued to it,
// later texts would move up one field and the last field would lose its load-failure message,
// possibly with no compile error. A wrapped fragment needs its trailing space, or words merge, as
// in "apagadapor". "Disponibilidad" and "Uso compartido" fill two fields, among the active-state
// labels and again among the setup steps, so neither copy is spare.
const StationCopy ES{
    "Ejecución local",
    "Estaciones",
    "Una Estación es un ordenador que pones explícitamente a disposición de Tarno. Está apagada "
    "por defecto, y Chat sigue funcionando mientras lo está.",
    "La Estación no pudo cambiar de estado",
    "Pon nombre a esta Estación antes de continuar.",
    "Elige al menos una carpeta de Cámara.",
    "Elige al menos una capacidad.",
    "Revisión necesaria",
    "Esta Estación es anterior a los límites de Cámara separados. Revisa cómo se agrupan las "
    "carpetas y el acceso de cada Cámara antes de encenderla.",
    "La Estación está apagada",
    "Su Cámara sigue configurada. Nada puede ejecutarse aquí hasta que la pongas a disposición.",
    "Revisar la configuración",
    "Apagada",
    "Iniciando",
    "Encendida",
    "Deteniendo",
    "Necesita atención",
    "Emparejar desde la aplicación web",
    "Usa un código de corta duración que creaste en Estaciones en la web.",
    "Uniéndose a",
    "Comprueba que estos datos coinciden con la aplicación web antes de confirmar.",
    "ID de emparejamiento",
    "Código de un solo uso",
    "Estación",
    "Plataforma",
    "Protocolo",
    "Caduca",
    "Cualquiera",
    "Este emparejamiento se creó para otro sistema operativo.",
    "Este emparejamiento ya no puede utilizarse",
    "Comprobando…",
    "Revisar emparejamiento",
    "Confirmando…",
    "Confirmar este ordenador",
    "Estación activa",
    "El servicio local está encendido. La disponibilidad del túnel aparece en Chat.",
    "Este ordenador",
    "Disponibilidad",
    "Mientras la aplicación de escritorio está abierta",
    "Uso compartido",
    "Solo yo",
    "Tratamiento de datos",
    "Protección estándar de la pasarela",
    "Acciones sensibles",
    "Compuerta obligatoria",
    "Capacidades",
    "Pausar la Estación",
    "Cámaras",
    "Espacio de trabajo",
    "Solo esta cuenta local puede ver las rutas reales. La nube de Tarno guarda el nombre de la "
    "Cámara y la indicación visible aprobada, nunca rutas de referencia.",
    "Configurar esta Estación",
    "Progreso de la configuración de la Estación",
    "Nombre",
    "Cámara",
    "Capacidades",
    "Tratamiento de datos",
    "Uso compartido",
    "Disponibilidad",
    "Revisión",
    "Pon nombre a esta Estación",
    "Usa un nombre que la gente reconozca al elegir dónde debe ejecutarse una Tarea.",
    "Nombre de la Estación",
    "Elige una Cámara",
    "Una Cámara es el espacio de trabajo y los permisos que Tarno puede usar. Las rutas son "
    "locales y no se recurre a la carpeta personal.",
    "Ninguna carpeta seleccionada",
    "Elegir carpeta",
    "Añadir carpeta",
    "Quitar",
    "Quitar carpeta",
    "Elige las capacidades",
    "La Estación aplica esta selección localmente. La política de la nube puede restringirla, pero "
    "no puede volver a activar una capacidad.",
    "Leer archivos",
    "Leer, listar y buscar solo dentro de las carpetas de Cámara seleccionadas.",
    "Riesgo bajo",
    "Escribir archivos",
    "Crear o reemplazar archivos dentro de las carpetas de Cámara seleccionadas. La política de la "
    "nube puede exigir una Compuerta.",
    "Modifica archivos",
    "Ejecutar comandos de shell en el equipo",
    "Riesgo alto. La shell del equipo no está confinada: los comandos empiezan en la Cámara pero "
    "pueden llegar a otros archivos o a la red. Es solo privada; se requiere un entorno aislado "
    "antes de compartir.",
    "Ejecutar comandos de shell aislados",
    "Se ejecuta en Docker o Podman con solo esta Cámara montada y la red desactivada por defecto. "
    "Necesario para el acceso compartido a la shell.",
    "Riesgo alto",
    "Automatizar un navegador aislado",
    "Configuración piloto: instala la Tarno Browser Boundary firmada y la contención de red "
    "nativa, y fija los resúmenes verificados de Node, el daemon y Chromium. Las opciones del "
    "navegador por sí solas nunca lo activan. Una vez listo, solo llega a orígenes HTTPS "
    "confirmados en un perfil privado del Pasaje; las capturas de pantalla requieren una "
    "Compuerta.",
    "Orígenes HTTPS permitidos",
    "Introduce un origen exacto por línea, por ejemplo https://docs.example.com. Se bloquean "
    "rutas, credenciales, direcciones locales y redirecciones a otros orígenes.",
    "Comprobar y confirmar orígenes",
    "Actualizar comprobaciones locales",
    "Observar una ventana de aplicación",
    "Captura solo la ventana con nombre de la aplicación aprobada, reconocida por su clase de "
    "ventana X11 y su título. Requiere una sesión X11; Wayland por sí solo no es compatible.",
    "Controlar una ventana de aplicación",
    "Configuración piloto: instala la Tarno Accessibility Boundary firmada y usa una sesión X11. "
    "La entrada solo llega a la ventana con nombre de la aplicación aprobada, y el asistente debe "
    "conservar esa identidad de ventana durante el foco y la entrada; una búsqueda por título "
    "nunca activa el control por sí sola.",
    "Listo localmente",
    "Necesita un permiso local o una corrección de instalación",
    "No activado para esta cuenta",
    "Elige el tratamiento de datos",
    "Elige si la salida queda cifrada aquí, se tokeniza antes de salir o usa la protección y la "
    "auditoría de la pasarela de Tarno.",
    "Estándar",
    "Enviar la salida necesaria para la Tarea a través de la DLP y la política de Tarno.",
    "Protegido",
    "Tokenizar los valores protegidos en esta Estación antes de que la salida la abandone. "
    "Requiere el despliegue de la cápsula de datos local.",
    "Primero local",
    "La salida permanece cifrada en este ordenador. Un solicitante puede pedir su liberación, y "
    "cada salida exacta requiere tu aprobación nativa.",
    "Elige quién puede solicitar trabajo",
    "Esta versión es solo privada. La shell del equipo no está confinada; se requiere un entorno "
    "aislado antes de activar el uso compartido.",
    "Privado para tu cuenta de Tarno con sesión iniciada.",
    "Personas seleccionadas",
    "Elige miembros activos concretos. Solo reciben acceso de Uso, y las acciones sensibles siguen "
    "deteniéndose en tu Compuerta.",
    "Organización",
    "Todos los miembros activos de la organización reciben acceso de Uso. La shell del equipo "
    "sigue siendo privada y las acciones sensibles siguen deteniéndose en tu Compuerta.",
    "Elige la disponibilidad",
    "La Estación se detiene cuando se cierra la aplicación de escritorio o la pausas.",
    "Reanudar solo tras esta configuración aprobada por el propietario.",
    "Según un horario",
    "Aceptar nuevos Pasajes solo dentro de estas franjas mientras la aplicación está abierta.",
    "Siempre disponible",
    "Requiere el servicio gestionado en segundo plano y controles locales más estrictos.",
    "Revisa el acceso local",
    "Nada queda disponible hasta que confirmes exactamente esta configuración.",
    "Carpetas de Cámara",
    "Datos",
    "Confirmación del propietario",
    "Las herramientas de archivos solo pueden actuar dentro de la Cámara seleccionada, con las "
    "capacidades y la política de Compuerta indicadas arriba.",
    "Las herramientas de archivos permanecen dentro de la Cámara seleccionada. La shell del equipo "
    "no está confinada, es solo privada y puede llegar a otros archivos o a la red.",
    "Aún no disponible",
    "Atrás",
    "Iniciando…",
    "Deteniendo…",
    "Poner la Estación a disposición",
    "Continuar",
    "Estado del servicio local de la Estación",
    "Elige una carpeta de Cámara de Tarno",
    "No se pudo cargar la configuración de esta cuenta. Vuelve a abrir esta página para intentarlo "
    "de nuevo.",
};

// Match entries to fields by commas: three texts here are split over two literals, so eighteen
// entries take twenty-one literals. The third to eighth entries name service conditions, from
// unchecked to needing attention. They are plain strings, so swapping two still compiles but shows
// the wrong condition. "No instalado" and "Instalado" are masculine to agree with servicio, while
// "Apagada" in the main record agrees with Estación; sharing one word between the two would break
// the grammar. The description tells the user that installation happens on choosing Instalar, so
// the install label has to keep starting with that verb, or the instruction points at nothing.
const ManagedServiceCopy MANAGED_ES{
    "Disponibilidad en segundo plano",
    "Mantén esta Station disponible después de cerrar Tarno. La instalación es por usuario, usa "
    "los permisos ya revisados y solo se realiza cuando eliges Instalar.",
    "Estado sin comprobar",
    "No instalado",
    "Instalado",
    "Disponible en segundo plano",
    "La definición cambió. Se requiere reparación",
    "El servicio necesita atención",
    "Se requiere un asistente de Windows firmado antes de poder activarlo.",
    "Instalar el servicio en segundo plano",
    "Actualizar estado",
    "Reparar el servicio",
    "Quitar el servicio",
    "Procesando…",
    "La acción del servicio en segundo plano falló. Chat sigue disponible; no se concedió un "
    "acceso más amplio al ordenador.",
    "Confirmar eliminación",
    "Esto detiene la disponibilidad en segundo plano y devuelve la Station al modo mientras la "
    "aplicación está abierta.",
    "Cancelar",
};

// The digest hint asks for 64 characters because SHA-256 yields 256 bits and one hexadecimal digit
// carries 4, so 256 / 4 = 64. If the hash named in the label changes, this number has to follow.
// The endpoint sample is a numeric loopback address, in keeping with "literal" in the texts around
// it; a host name as the sample would contradict them. Near the end, three entries form a
// sequence: the action that verifies and pins, the result once the model is verified, and the
// request to verify before continuing. The closing text covers a different case, an account for
// which the feature is not enabled.
const LocalModelCopy LOCAL_MODEL_ES{
    "Modelo local gobernado",
    "Fija un modelo de Ollama en este ordenador. Tarno comprueba su resumen exacto antes de cada "
    "llamada y solo envía a la nube un compromiso vinculante.",
    "Modelo local",
    "Ejecuta inferencia de texto acotada a través de un punto de conexión de bucle local literal. "
    "No puede añadir herramientas ni ampliar el Contrato de la Tarea.",
    "Punto de conexión de bucle local",
    "Usa un origen HTTP de bucle local literal, por ejemplo http://127.0.0.1:11434/.",
    "ID exacto del modelo",
    "Resumen SHA-256 del modelo",
    "Copia el resumen de 64 caracteres del modelo de Ollama instalado. Los alias mutables se "
    "vuelven a comprobar antes de cada llamada.",
    "Límite de tokens de contexto",
    "Límite de tokens de salida",
    "Verificar y fijar el modelo",
    "Modelo exacto verificado",
    "Verifica el punto de conexión, el ID del modelo, el resumen y los límites de tokens antes de "
    "continuar.",
    "Los modelos locales gobernados no están activados para esta cuenta.",
};

// Three texts are wrapped, so the twenty-two entries take twenty-five literals. "En pausa" is a
// condition placed between two actions, "Pausar Cámara" and "Reanudar Cámara"; reordering these
// similar strings would put a state on a button. Removal reads as a question, its consequences,
// the action and the confirmation, and the consequences name two effects: the cloud identity is
// revoked and the local paths leave this Estación. The closing text sets a minimum of one active
// Cámara. As worded, with two configured and one of them paused, the other is the last active one,
// and taking it away would leave 1 - 1 = 0.
const ChamberManagementCopy CHAMBER_MANAGEMENT_ES{
    "Nombre de la Cámara",
    "Nombra el espacio de trabajo exacto y su límite de política.",
    "Elige un nombre de Cámara único.",
    "Esta carpeta se solapa con otra Cámara. Edita esa Cámara o elige una carpeta distinta.",
    "Agrupar varias carpetas en esta Cámara",
    "Desactivado por defecto. Actívalo solo si las carpetas deben compartir una misma política de "
    "capacidades y datos.",
    "Cámaras configuradas",
    "Guardar la Cámara y añadir otra",
    "Añadir Cámara",
    "Editar Cámara",
    "Pausar Cámara",
    "En pausa",
    "Reanudar Cámara",
    "Cancelar",
    "Aplicar los cambios revisados",
    "ID de aplicación permitidos",
    "Un ID de paquete exacto por línea, por ejemplo com.microsoft.VSCode. Necesario para "
    "herramientas de pantalla o de entrada.",
    "¿Quitar esta Cámara?",
    "Su identidad opaca se revoca en la nube. Las rutas locales siguen siendo privadas y se quitan "
    "de esta Estación.",
    "Quitar Cámara",
    "Confirmar eliminación",
    "Una Estación debe conservar al menos una Cámara activa.",
};

}  // namespace tarno::desktop::station_copy
