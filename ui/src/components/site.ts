// The product's web site. The native side opens pages of this host only; both read it from
// product.json, so these addresses and that check change together.
import { siteHost } from "../../../product.json";

export const kSiteHost = siteHost;
const origin = `https://${kSiteHost}`;

export const siteLinks: readonly { label: string; url: string }[] = [
  { label: "Terms of Service", url: `${origin}/terms` },
  { label: "Privacy Policy", url: `${origin}/privacy` },
  { label: "Refund Policy", url: `${origin}/refund` },
  { label: "Contact & support", url: `${origin}/contact` },
  { label: kSiteHost, url: origin },
];

export const kPublisherNotice = "© Vantorel";
