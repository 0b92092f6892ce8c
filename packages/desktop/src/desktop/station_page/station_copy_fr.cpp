/*
 * Supplies the French texts of the station page as four constant records of the types declared
 * through the included header. Control does not pass through this code: a literal fills the field
 * at its position, and whoever reads the record gets the text from that field. The records do not
 * refer to one another, yet they share a vocabulary. Station and Chambre recur across them as
 * capitalised terms, and Porte, Passage and Tâche are used the same way, so renaming one means
 * changing it throughout. Accented letters, guillemets and ellipses sit directly in the literals,
 * so the compiler has to read the source in the encoding it is saved in.
 */
#include "desktop/station_page/station_page_copy.hpp"

// Station page texts in one language, in the order of the records' fields.

namespace tarno::desktop::station_copy {

// Short states agree with the feminine Station, as in "Arrêtée". "Démarrage" and "Arrêt" return
// near the end as "Démarrage…" and "Arrêt…"; they differ by the ellipsis alone, so check which
// entry is being edited. "Sa Chambre reste configurée" takes its owner from the title just before
// it, "La Station est arrêtée", and loses its meaning beside another title. The warning that the
// host shell is unconfined occurs in the command description, the private-release notice and the
// second of the two file-tool confirmations, and the organisation text adds that this shell stays
// private. If that limit changes, revise these four entries together, or the page contradicts
// itself.
const StationCopy FR{
    "Exécution locale",
    "Stations",
    "Une Station est un ordinateur que vous mettez explicitement à la disposition de Tarno. Elle "
    "est arrêtée par défaut, et Chat continue de fonctionner pendant ce temps.",
    "La Station n'a pas pu changer d'état",
    "Nommez cette Station avant de continuer.",
    "Choisissez au moins un dossier de Chambre.",
    "Choisissez au moins une capacité.",
    "Vérification requise",
    "Cette Station est antérieure aux limites de Chambre distinctes. Vérifiez le regroupement des "
    "dossiers et l'accès de chaque Chambre avant de l'activer.",
    "La Station est arrêtée",
    "Sa Chambre reste configurée. Rien ne peut s'exécuter ici tant que vous ne la rendez pas "
    "disponible.",
    "Revoir la configuration",
    "Arrêtée",
    "Démarrage",
    "Active",
    "Arrêt",
    "Intervention requise",
    "Associer depuis l'application web",
    "Utilisez un code de courte durée créé sous Stations sur le web.",
    "Connexion à",
    "Vérifiez que ces détails correspondent à l'application web avant de confirmer.",
    "ID d'association",
    "Code à usage unique",
    "Station",
    "Plateforme",
    "Protocole",
    "Expire",
    "Toutes",
    "Cette association a été créée pour un autre système d'exploitation.",
    "Cette association ne peut plus être utilisée",
    "Vérification…",
    "Examiner l'association",
    "Confirmation…",
    "Confirmer cet ordinateur",
    "Station active",
    "Le service local est actif. La disponibilité du tunnel apparaît dans Chat.",
    "Cet ordinateur",
    "Disponibilité",
    "Tant que l'application de bureau est ouverte",
    "Partage",
    "Moi uniquement",
    "Traitement des données",
    "Protection standard de la passerelle",
    "Actions sensibles",
    "Porte requise",
    "Capacités",
    "Mettre la Station en pause",
    "Chambres",
    "Espace de travail",
    "Seul ce compte local voit les chemins réels. Le cloud Tarno enregistre le nom de la Chambre "
    "et l'indication d'affichage approuvée, jamais les chemins de référence.",
    "Configurer cette Station",
    "Progression de la configuration de la Station",
    "Nom",
    "Chambre",
    "Capacités",
    "Traitement des données",
    "Partage",
    "Disponibilité",
    "Vérification",
    "Nommer cette Station",
    "Choisissez un nom que l'on reconnaîtra au moment de choisir où exécuter une Tâche.",
    "Nom de la Station",
    "Choisir une Chambre",
    "Une Chambre est l'espace de travail et les autorisations que Tarno peut utiliser. Les chemins "
    "restent locaux, et aucun repli sur le dossier personnel n'est appliqué.",
    "Aucun dossier sélectionné",
    "Choisir un dossier",
    "Ajouter un dossier",
    "Retirer",
    "Retirer le dossier",
    "Choisir les capacités",
    "La Station applique cette sélection localement. La politique cloud peut la restreindre, mais "
    "ne peut pas réactiver une capacité.",
    "Lire des fichiers",
    "Lire, lister et rechercher uniquement dans les dossiers de Chambre sélectionnés.",
    "Risque faible",
    "Écrire des fichiers",
    "Créer ou remplacer des fichiers dans les dossiers de Chambre sélectionnés. La politique cloud "
    "peut exiger une Porte.",
    "Modifie des fichiers",
    "Exécuter des commandes shell sur l'hôte",
    "Risque élevé. Le shell de l'hôte n'est pas confiné : les commandes démarrent dans la Chambre "
    "mais peuvent atteindre d'autres fichiers ou le réseau. Il reste privé ; un bac à sable est "
    "requis avant tout partage.",
    "Exécuter des commandes shell en bac à sable",
    "S'exécute dans Docker ou Podman avec uniquement cette Chambre montée et le réseau coupé par "
    "défaut. Requis pour un accès shell partagé.",
    "Risque élevé",
    "Automatiser un navigateur isolé",
    "Configuration pilote : installez la Tarno Browser Boundary signée et le confinement réseau "
    "natif, puis épinglez les empreintes vérifiées de Node, du démon et de Chromium. Les options "
    "du navigateur seules ne l'activent jamais. Une fois prêt, il n'atteint que les origines HTTPS "
    "confirmées dans un profil privé au Passage ; les captures d'écran exigent une Porte.",
    "Origines HTTPS autorisées",
    "Saisissez une origine exacte par ligne, par exemple https://docs.example.com. Les chemins, "
    "identifiants, adresses locales et redirections vers d'autres origines sont bloqués.",
    "Vérifier et confirmer les origines",
    "Actualiser les vérifications locales",
    "Observer une fenêtre d'application",
    "Capture uniquement la fenêtre nommée de l'application approuvée, reconnue par sa classe de "
    "fenêtre X11 et son titre. Requiert une session X11 ; Wayland seul n'est pas pris en charge.",
    "Contrôler une fenêtre d'application",
    "Configuration pilote : installez la Tarno Accessibility Boundary signée et utilisez une "
    "session X11. La saisie ne va qu'à la fenêtre nommée de l'application approuvée, et "
    "l'assistant doit conserver cette identité de fenêtre pendant le focus et la saisie ; une "
    "recherche par titre seule n'active jamais le contrôle.",
    "Prêt localement",
    "Nécessite une autorisation locale ou une correction d'installation",
    "Non activé pour ce compte",
    "Choisir le traitement des données",
    "Choisissez si la sortie reste chiffrée ici, est tokenisée avant de partir, ou passe par la "
    "protection et l'audit de la passerelle Tarno.",
    "Standard",
    "Envoyer la sortie nécessaire à la Tâche via la DLP et la politique de Tarno.",
    "Protégé",
    "Tokeniser les valeurs protégées sur cette Station avant que la sortie ne la quitte. Requiert "
    "le déploiement de la capsule de données locale.",
    "Local d'abord",
    "La sortie reste chiffrée sur cet ordinateur. Un demandeur peut en demander la libération, et "
    "chaque sortie exacte requiert votre approbation native.",
    "Choisir qui peut demander du travail",
    "Cette version est uniquement privée. Le shell de l'hôte n'est pas confiné ; un bac à sable "
    "est requis avant d'activer le partage.",
    "Privé pour votre compte Tarno connecté.",
    "Personnes sélectionnées",
    "Choisissez des membres actifs précis. Ils reçoivent uniquement l'accès Utilisation, et les "
    "actions sensibles s'arrêtent toujours à votre Porte.",
    "Organisation",
    "Chaque membre actif de l'organisation reçoit l'accès Utilisation. Le shell de l'hôte reste "
    "privé et les actions sensibles s'arrêtent toujours à votre Porte.",
    "Choisir la disponibilité",
    "La Station s'arrête à la fermeture de l'application de bureau ou quand vous la mettez en "
    "pause.",
    "Reprendre uniquement après cette configuration approuvée par le propriétaire.",
    "Selon un horaire",
    "Accepter de nouveaux Passages uniquement dans ces plages tant que l'application est ouverte.",
    "Toujours disponible",
    "Requiert le service d'arrière-plan géré et des contrôles locaux renforcés.",
    "Vérifier l'accès local",
    "Rien n'est rendu disponible avant que vous confirmiez cette configuration exacte.",
    "Dossiers de Chambre",
    "Données",
    "Confirmation du propriétaire",
    "Les outils de fichiers ne peuvent agir que dans la Chambre sélectionnée, selon les capacités "
    "et la politique de Porte indiquées ci-dessus.",
    "Les outils de fichiers restent dans la Chambre sélectionnée. Le shell de l'hôte n'est pas "
    "confiné, reste privé et peut atteindre d'autres fichiers ou le réseau.",
    "Pas encore disponible",
    "Retour",
    "Démarrage…",
    "Arrêt…",
    "Rendre la Station disponible",
    "Continuer",
    "État du service local de la Station",
    "Choisir un dossier de Chambre Tarno",
    "Les paramètres de ce compte n'ont pas pu être chargés. Rouvrez cette page pour réessayer.",
};

// The second entry spans three literals and two later ones span two, so eighteen entries take
// twenty-two literals. The third literal of that second entry holds just "Installer.", the verb
// that opens the install label further down. A comma before it would turn it into an entry of its
// own and push the later texts down one field, so that "Installer." would stand where "État non
// vérifié" belongs. In the removal text the guillemets open in one literal and close in the next,
// so rewrapping must keep both. "Activer ceci" in the Windows helper text names no feature, so it
// relies on being shown next to the service it concerns.
const ManagedServiceCopy MANAGED_FR{
    "Disponibilité en arrière-plan",
    "Gardez cette Station disponible après la fermeture de Tarno. L'installation est propre à "
    "l'utilisateur, reprend les autorisations déjà vérifiées et n'a lieu que si vous choisissez "
    "Installer.",
    "État non vérifié",
    "Non installé",
    "Installé",
    "Disponible en arrière-plan",
    "Définition modifiée. Réparation requise",
    "Le service requiert une intervention",
    "Un assistant Windows signé est requis avant de pouvoir activer ceci.",
    "Installer le service d'arrière-plan",
    "Actualiser l'état",
    "Réparer le service",
    "Supprimer le service",
    "Traitement…",
    "L'action du service d'arrière-plan a échoué. Chat reste disponible ; aucun accès plus large à "
    "l'ordinateur n'a été accordé.",
    "Confirmer la suppression",
    "Cela arrête la disponibilité en arrière-plan et remet la Station en mode « tant que "
    "l'application est ouverte ».",
    "Annuler",
};

// "Limite de jetons de contexte" and "Limite de jetons de sortie" differ in one word and stand
// side by side. Swapping them compiles, but the user would then enter one limit under the name of
// the other. A digest identifies exact model content, while an alias can later come to mean other
// content, which is why the hint mentions a new check before each call. The 64 characters are the
// hexadecimal digits alone: SHA-256 gives 32 bytes at two digits each. A copy that includes a
// "sha256:" prefix is 7 characters longer, 71 in total. "Empreinte" is also the main record's word
// for digests, so keep the two in step.
const LocalModelCopy LOCAL_MODEL_FR{
    "Modèle local encadré",
    "Épinglez un modèle Ollama sur cet ordinateur. Tarno vérifie son empreinte exacte avant chaque "
    "appel et n'envoie au cloud qu'un engagement contraignant.",
    "Modèle local",
    "Exécuter une inférence de texte bornée via un point de terminaison de bouclage littéral. Il "
    "ne peut ni ajouter d'outils ni élargir le Contrat de Tâche.",
    "Point de terminaison de bouclage",
    "Utilisez une origine HTTP de bouclage littérale, par exemple http://127.0.0.1:11434/.",
    "ID exact du modèle",
    "Empreinte SHA-256 du modèle",
    "Copiez l'empreinte de 64 caractères du modèle Ollama installé. Les alias modifiables sont "
    "revérifiés avant chaque appel.",
    "Limite de jetons de contexte",
    "Limite de jetons de sortie",
    "Vérifier et épingler le modèle",
    "Modèle exact vérifié",
    "Vérifiez le point de terminaison, l'ID du modèle, l'empreinte et les limites de jetons avant "
    "de continuer.",
    "Les modèles locaux encadrés ne sont pas activés pour ce compte.",
};

// The overlap message needs two literals here while the Spanish one fits in one, so the same
// twenty-two entries take twenty-six literals instead of twenty-five; compare translations by
// entry, not by line. French puts a space before the question mark in "Supprimer cette Chambre ?",
// so that space is part of the text. The grouping hint says the option is off by default, which
// ties it to the initial state of the control it describes: change one and the other has to
// follow. The same hint gives the cost of grouping, one shared capability and data policy for the
// folders, so shortening it would hide the consequence of turning it on.
const ChamberManagementCopy CHAMBER_MANAGEMENT_FR{
    "Nom de la Chambre",
    "Nommez l'espace de travail exact et sa limite de politique.",
    "Choisissez un nom de Chambre unique.",
    "Ce dossier chevauche une autre Chambre. Modifiez cette Chambre ou choisissez un dossier "
    "distinct.",
    "Regrouper plusieurs dossiers dans cette Chambre",
    "Désactivé par défaut. Activez-le uniquement si les dossiers doivent partager une même "
    "politique de capacités et de données.",
    "Chambres configurées",
    "Enregistrer la Chambre et en ajouter une autre",
    "Ajouter une Chambre",
    "Modifier la Chambre",
    "Mettre la Chambre en pause",
    "En pause",
    "Reprendre la Chambre",
    "Annuler",
    "Appliquer les modifications vérifiées",
    "ID d'application autorisés",
    "Un ID de paquet exact par ligne, par exemple com.microsoft.VSCode. Requis pour les outils "
    "d'écran ou de saisie.",
    "Supprimer cette Chambre ?",
    "Son identité opaque est révoquée dans le cloud. Les chemins locaux restent privés et sont "
    "retirés de cette Station.",
    "Supprimer la Chambre",
    "Confirmer la suppression",
    "Une Station doit conserver au moins une Chambre active.",
};

}  // namespace tarno::desktop::station_copy
